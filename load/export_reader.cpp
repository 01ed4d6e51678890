#include "load/export_reader.h"
