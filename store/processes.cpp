#include "store/processes.h"
