/*
 * Hands the whole program to run; its result becomes the exit code.
 */
#include "run.h"

int main(int argc, char** argv) { return vova::desktop::run(argc, argv); }
