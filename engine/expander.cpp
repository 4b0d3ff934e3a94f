// expander.cpp: the expander (placeholder until it lands).
#include "expander.h"
