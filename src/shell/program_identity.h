#pragma once

#include <QString>
#include <cstdint>

namespace kelvaro {

// Set once when the program starts, from the program file's full name; cleared at its end.
// Main thread only.
void SetProgramIdentity(const QString& AProgramFile);
void ClearProgramIdentity();

const QString& ProgramDir();      // the program file's folder with a trailing "/"; empty when not set
const QString& ProgramBaseName(); // the program file's name without folder and extension

// From the C library's allocator, in bytes: address space it holds (heap arenas and mapped
// blocks) and what it has handed out.
uint64_t MemoryReserved();
uint64_t MemoryUsed();

} // namespace kelvaro
