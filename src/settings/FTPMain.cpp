#include "settings/FTPMain.h"

namespace quenbry {

IniSettingsRecord IniSettings;

}  // namespace quenbry
