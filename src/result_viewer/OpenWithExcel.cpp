#include "result_viewer/OpenWithExcel.h"
