// The bytes of the unpacking program (Quillon_Unpack), carried by every program that links the component.
#pragma once

#include <cstddef>
#include <cstdint>

const uint8_t* Unpack_Program_Bytes(size_t& Size);
