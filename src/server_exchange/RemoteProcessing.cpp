#include "server_exchange/RemoteProcessing.h"
