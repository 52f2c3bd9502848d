#pragma once

#include <QString>
#include <cstdint>

namespace kelvaro {

// Major in bits 63..48, minor 47..32, release 31..16, build 15..0. Newer versions compare greater.
using TVersion = uint64_t;

constexpr TVersion MakeVersion(uint16_t AMajor, uint16_t AMinor, uint16_t ARelease, uint16_t ABuild)
{
  return (TVersion(AMajor) << 48) | (TVersion(AMinor) << 32) | (TVersion(ARelease) << 16) | TVersion(ABuild);
}
constexpr uint16_t VersionMajor(TVersion AVersion) { return static_cast<uint16_t>(AVersion >> 48); }
constexpr uint16_t VersionMinor(TVersion AVersion) { return static_cast<uint16_t>(AVersion >> 32); }
constexpr uint16_t VersionRelease(TVersion AVersion) { return static_cast<uint16_t>(AVersion >> 16); }
constexpr uint16_t VersionBuild(TVersion AVersion) { return static_cast<uint16_t>(AVersion); }

// "major.minor.release", plus ".build" only when the build is not 0.
QString VersionToStr(TVersion AVersion);
// One to four numbers 0..65535 separated by "."; missing trailing numbers are 0.
// EConvertError on anything else.
TVersion StrToVersion(const QString& AStr);

// This program's version, from the build; its build number is 0.
TVersion ProgramVersion();

} // namespace kelvaro
