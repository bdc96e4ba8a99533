/*
 * Builds the starting values of the two option banks: every slot is zeroed first, then the few
 * that start with another value are set, so unnamed slots read 0.
 */
#include "las/VL_LasVars.h"

namespace vl {

std::array<int, LAS_GENERAL_BANK_SIZE> las_general_bank_defaults() {
    std::array<int, LAS_GENERAL_BANK_SIZE> bank{};
    bank[GC_LAS_HEADER] = 2;
    bank[GC_LAS_ROP_UNIT] = 1;
    bank[GC_LAS_C_UNIT] = 1;
    bank[GC_LAS_DELIMITER] = 3;
    return bank;
}

std::array<int, LAS_BANK_SIZE> las_bank_defaults() {
    std::array<int, LAS_BANK_SIZE> bank{};
    bank[LAS_SLOT_DEPTH_MODE] = 3;
    bank[LAS_SLOT_TOTGAS] = 1;
    bank[LAS_SLOT_ROP] = 1;
    bank[LAS_SLOT_FIX_VOIDS] = 1;
    return bank;
}

}  // namespace vl
