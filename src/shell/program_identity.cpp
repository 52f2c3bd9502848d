/*
 * Holds the program's folder and base name in file-level strings. SetProgramIdentity sets them,
 * and the getters return references to them. Heap figures come from the C library's mallinfo2.
 */
#include "shell/program_identity.h"

#include "shell/file_types.h"

#include <QFileInfo>
#include <malloc.h>

namespace kelvaro {

namespace {
QString programDir;      // main thread only
QString programBaseName; // main thread only
} // namespace

void SetProgramIdentity(const QString& AProgramFile)
{
  const QFileInfo info(AProgramFile);
  programDir = info.absolutePath();
  // For a file at the root, such as "/prog", absolutePath is already "/", so the slash is added
  // only when it is missing.
  if (!programDir.endsWith(QLatin1Char('/')))
    programDir += QLatin1Char('/');
  programBaseName = FileNameWithoutExt(info.fileName());
}

void ClearProgramIdentity()
{
  programDir.clear();
  programBaseName.clear();
}

const QString& ProgramDir()
{
  return programDir;
}

const QString& ProgramBaseName()
{
  return programBaseName;
}

uint64_t MemoryReserved()
{
  const struct mallinfo2 info = mallinfo2();
  return info.arena + info.hblkhd;
}

uint64_t MemoryUsed()
{
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

} // namespace kelvaro
