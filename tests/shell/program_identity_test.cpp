/*
 * SetProgramIdentity splits a program file path into its folder, kept with the trailing slash, and
 * its base name without extension, resolving a relative name to an absolute folder, and
 * ClearProgramIdentity empties both. MemoryUsed and MemoryReserved must each rise by at least the
 * size of a large allocation, with reserved never below used.
 */
#include "shell/program_identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace kelvaro;

TEST(ProgramIdentity, SetFromTheProgramFileAndCleared)
{
  struct Case {
    const char* ProgramFile;
    const char* Dir;
    const char* BaseName;
  };
  const Case cases[] = {
    {"/opt/kelvaro/bin/kelvaro", "/opt/kelvaro/bin/", "kelvaro"},
    {"/opt/kelvaro/Kelvaro.exe", "/opt/kelvaro/", "Kelvaro"},
    {"/kelvaro", "/", "kelvaro"},
  };
  // Each case overwrites the identity left by the one before, so nothing is cleared between them;
  // the last case shows that a file in the root gives the folder "/" rather than an empty one.
  for (const Case& c : cases) {
    SetProgramIdentity(QString::fromLatin1(c.ProgramFile));
    EXPECT_EQ(ProgramDir(), QString::fromLatin1(c.Dir)) << c.ProgramFile;
    EXPECT_EQ(ProgramBaseName(), QString::fromLatin1(c.BaseName)) << c.ProgramFile;
  }
  ClearProgramIdentity();
  EXPECT_TRUE(ProgramDir().isEmpty());
  EXPECT_TRUE(ProgramBaseName().isEmpty());
}

TEST(ProgramIdentity, RelativeProgramFileGivesAnAbsoluteFolder)
{
  SetProgramIdentity(QStringLiteral("kelvaro"));
  EXPECT_TRUE(ProgramDir().startsWith(QLatin1Char('/')));
  EXPECT_TRUE(ProgramDir().endsWith(QLatin1Char('/')));
  ClearProgramIdentity();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARO_OWN_ALLOCATOR 1
#endif

TEST(MemoryStatistics, FollowAnAllocation)
{
#ifdef KELVARO_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator bypasses the C library's statistics";
#endif
  // 64 MiB is large enough that the rise cannot be hidden by memory the allocator already held.
  constexpr size_t size = 64 * 1024 * 1024;
  const uint64_t usedBefore = MemoryUsed();
  const uint64_t reservedBefore = MemoryReserved();
  std::unique_ptr<char[]> block(new char[size]);
  std::memset(block.get(), 1, size); // touched, so it cannot be optimised away
  EXPECT_GE(MemoryUsed(), usedBefore + size);
  EXPECT_GE(MemoryReserved(), reservedBefore + size);
  EXPECT_GE(MemoryReserved(), MemoryUsed());
  block.reset();
  // After the block is freed, used memory only has to fall below the raised level, not back to the
  // exact earlier figure.
  EXPECT_LT(MemoryUsed(), usedBefore + size);
}
