// The fuzz targets' entry functions (fuzz/<target>_entry.cpp), compiled into
// the replay test as they are into the fuzzers, so that the normal build runs
// every kept input through the same code with any compiler.
#include "../../fuzz/configuration_entry.cpp"
#include "../../fuzz/console_entry.cpp"
#include "../../fuzz/message_file_entry.cpp"
#include "../../fuzz/receive_entry.cpp"
