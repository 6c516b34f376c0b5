// Home of PageSource's moc output (the class has no code of its own).
#include "report/PageSource.h"
