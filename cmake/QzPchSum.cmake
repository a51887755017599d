# cmake -DCOMPILER=<c++> -DHEADER=<cmake_pch.hxx> -DOUT=<pch>.sum -DDEPFILE=<file> -P QzPchSum.cmake
#
# Writes the checksum ccache hashes in place of a precompiled header (CCACHE_PCH_EXTSUM): the header's
# preprocessed text, which is the same in every build folder, where the compiled header is not. Objects
# built over the header in one checkout are then reused by another.
execute_process(COMMAND ${COMPILER} -std=c++20 -E -P -MD -MF ${DEPFILE} -MT ${OUT} ${HEADER}
  OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot preprocess ${HEADER}")
endif()
string(SHA256 sum "${text}")
file(WRITE ${OUT} "${sum}\n")
