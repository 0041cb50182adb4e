#include "settings/FTPMain.h"
