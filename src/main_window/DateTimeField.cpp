#include "main_window/DateTimeField.h"
