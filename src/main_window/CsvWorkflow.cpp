#include "main_window/CsvWorkflow.h"
