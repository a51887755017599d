/*
 * Hands the command line to runAbcGen and returns its exit status.
 */
#include "Generator.h"

int main(int argc, char** argv) { return qz::abcgen::runAbcGen(argc, argv); }
