// res/towns.bin, compiled into the program as it is (the assembler includes
// the file's bytes; TOLVA_TOWNS_FILE names it, TOLVA_TOWNS_SHA256 changes
// with its content so that a compiler cache sees a new table).
#include <cstddef>
#include <cstdint>

#include "overlay/towns.h"

#ifndef TOLVA_TOWNS_FILE
#error "TOLVA_TOWNS_FILE must name res/towns.bin"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".globl tolva_towns_begin\n"
    ".hidden tolva_towns_begin\n"
    "tolva_towns_begin:\n"
    ".incbin \"" TOLVA_TOWNS_FILE
    "\"\n"
    ".globl tolva_towns_end\n"
    ".hidden tolva_towns_end\n"
    "tolva_towns_end:\n"
    ".previous\n");

extern "C" const std::uint8_t tolva_towns_begin[];
extern "C" const std::uint8_t tolva_towns_end[];

namespace tolva {

const TownTable& BuiltinTowns() {
  static const TownTable table(tolva_towns_begin,
                               static_cast<std::size_t>(tolva_towns_end - tolva_towns_begin));
  return table;
}

}  // namespace tolva
