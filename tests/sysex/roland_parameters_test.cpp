/*
 * Checks the text parsers for a Roland model and for an address or size. A model is any number of
 * 00 prefix bytes followed by one non-zero seven-bit ID. An address or size is hex bytes, most
 * significant first, that fill the value from its lowest byte. Invalid text must return false and
 * leave the output value as it was.
 */
#include "sysex/roland_parameters.h"

#include <gtest/gtest.h>

using namespace kelvaro;

TEST(RolandParameters, Models)
{
  struct Row {
    const char* text;
    bool valid;
    uint8_t prefixZeros;
    uint8_t id;
  };
  const Row rows[] = {
    {"01", true, 0, 0x01},    {"42", true, 0, 0x42},  {"00 16", true, 1, 0x16}, {"00 00 01", true, 2, 0x01},
    {"00", false, 0, 0},      {"16 00", false, 0, 0}, {"01 16", false, 0, 0},   {"80", false, 0, 0},
    {"", false, 0, 0},        {"4G", false, 0, 0},
  };
  for (const Row& row : rows) {
    TRolandModel model;
    // Set beforehand so the test can show that parsing the model never changes the address byte
    // count.
    model.QuadMidiDataTop = 3;
    EXPECT_EQ(StrToRolandModel(QString::fromLatin1(row.text), model), row.valid) << row.text;
    if (row.valid) {
      EXPECT_EQ(model.ExtendedID.PrefixZeros, row.prefixZeros) << row.text;
      EXPECT_EQ(model.ExtendedID.ID, row.id) << row.text;
    }
    EXPECT_EQ(model.QuadMidiDataTop, 3) << row.text;
  }
}

TEST(RolandParameters, ModelWithMoreZerosThanAByteCounts)
{
  TRolandModel model;
  // PrefixZeros holds at most 255, so 255 zeros parse and 256 are refused instead of wrapping.
  QString text = QString(QStringLiteral("00 ")).repeated(255) + QStringLiteral("01");
  EXPECT_TRUE(StrToRolandModel(text, model));
  EXPECT_EQ(model.ExtendedID.PrefixZeros, 255);
  text = QString(QStringLiteral("00 ")).repeated(256) + QStringLiteral("01");
  EXPECT_FALSE(StrToRolandModel(text, model));
}

TEST(RolandParameters, AddressesAndSizesFillFromTheLowestByte)
{
  struct Row {
    const char* text;
    int length;
    bool valid;
    TQuadMidiData value;
  };
  const Row rows[] = {
    {"10 00", 4, true, 0x00001000},      {"40 00 7F", 3, true, 0x0040007F}, {"7F 7F 7F 7F", 4, true, 0x7F7F7F7F},
    {"00 00 00", 2, false, 0},           {"", 4, false, 0},                 {"80", 4, false, 0},
    {"00 00 00 00 00", 4, false, 0},
  };
  for (const Row& row : rows) {
    // A sentinel that shows a failed parse leaves the value untouched.
    TQuadMidiData value = 0xDEAD;
    EXPECT_EQ(StrToQuadMidiData(QString::fromLatin1(row.text), row.length, value), row.valid) << row.text;
    EXPECT_EQ(value, row.valid ? row.value : 0xDEAD) << row.text;
  }
}
