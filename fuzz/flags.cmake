# The fuzz build: clang with coverage for libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer on every target it builds (the host layer and
# the programs stay out: no fuzz target needs a terminal or a device).
#   cmake -S . -B build-fuzz -DKENBEY_FUZZ=ON -DKENBEY_TESTS=OFF -DKENBEY_BENCH=OFF \
#         -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KENBEY_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
  -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/coverage_ignorelist.txt
  -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
