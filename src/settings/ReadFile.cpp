#include "settings/ReadFile.h"
