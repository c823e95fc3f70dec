#include "selftest/checks.h"
