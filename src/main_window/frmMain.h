#pragma once
// The tool's only window.
#include <QWidget>

namespace quenbry {

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
};

}  // namespace quenbry
