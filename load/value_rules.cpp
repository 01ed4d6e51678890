#include "load/value_rules.h"
