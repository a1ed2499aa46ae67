#include "interface/interface.h"

int main() { return 0; }
