// The unit's answers to the Instrument tab's service commands, and its boot loader's checks.
#include "simunit/VL_SimCommands.h"
#include "simunit/VL_SimYModem.h"

#include <gtest/gtest.h>

namespace vl::sim {

TEST(SimServiceCommands, AnswerEveryCommandOfTheInstrumentTab) {
    // One well and one unit serve the whole table, so the order of its lines matters: register 12
    // reads 0 before SETREG and 345 after it, and OEMSETUP is refused until LINK KTX has opened
    // the link.
    WellGenerator well{WellConfig{}};
    UnitState unit;
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"readreg 12", "REGISTER 12 = 0"},
        {"setreg 12 345", "REGISTER 12 SET TO 345"},
        {"READREG 12", "REGISTER 12 = 345"},
        {"readreg", "READREG ERROR - USE READREG <register>"},
        {"setreg 5", "SETREG ERROR - USE SETREG <register> <value>"},
        {"setdepth 1234.5", "DEPTH SET TO 1234.5"},
        {"setdepth abc", "SETDEPTH ERROR - USE SETDEPTH <feet>"},
        {"setjobnum Job 7 set", "JOB NUMBER SET TO Job 7"},
        {"setjobnum set", "SETJOBNUM ERROR - USE SETJOBNUM <job> SET"},
        {"ver", "FIRMWARE VERSION 4.21 SERIAL 5123"},
        {"calibrate vac", "CALIBRATE VAC COMPLETE"},
        {"calibrate flow", "CALIBRATE FLOW COMPLETE"},
        {"calibrate cg", "CALIBRATE CG COMPLETE"},
        {"calibrate oil", "CALIBRATE ERROR - USE CALIBRATE VAC|FLOW|CG"},
        {"oemsetup", "OEMSETUP ERROR - LINK KTX FIRST"},
        {"link ktx", "KTX LINK OPEN"},
        {"oemsetup", "OEM SETUP COMPLETE - FACTORY SETTINGS AND ZEROS RESTORED"},
        {"exit", "KTX LINK CLOSED"},
        {"shutdown", "UNIT IN SHUTDOWN MODE"},
    };
    for (const auto& c : cases) {
        const auto replies = run_command_line(unit, well, 0.0, c.line);
        // ASSERT ends the test here if the reply is missing, before replies[0] is read.
        ASSERT_EQ(replies.size(), 1u) << c.line;
        EXPECT_EQ(replies[0], c.reply) << c.line;
    }
    // The job name keeps its case and inner space, while the closing SET is taken off.
    EXPECT_EQ(unit.job, "Job 7");
    EXPECT_EQ(unit.depth, "1234.5");
    // The OEMSETUP refused before the link was open is not counted.
    EXPECT_EQ(unit.oem_setups, 1);
    // Calibrations are counted under the upper-case name, although the command came in lower case.
    EXPECT_EQ(unit.calibrations["VAC"], 1);
    EXPECT_TRUE(unit.shut_down);
    EXPECT_FALSE(unit.ktx_linked);
}

TEST(SimBootLoader, TakesOnlyWellFormedBlocksInSequence) {
    BootLoader loader;
    EXPECT_EQ(loader.tick(10.0), "C");
    // Half a second after the first "C" is too soon for another; the "C" invites the sender to
    // start in CRC mode.
    EXPECT_EQ(loader.tick(10.5), "") << "once a second";
    // Builds a 133-byte block: 0x01, the number, its complement, 128 data bytes filled up with
    // zeros, and the CRC with its high byte first. Block 1 thus starts 01 01 FE.
    auto block = [](unsigned char number, std::string data) {
        data.resize(128, '\0');
        const auto crc = loader_crc16(data);
        return std::string{'\x01', static_cast<char>(number), static_cast<char>(0xFF - number)} + data +
               std::string{static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
    };
    // Block 0 carries the file name, a NUL and the size in decimal. The length 9 is given because
    // the text holds a NUL (6 + 3 characters), and the literal is split because "\0130" would be
    // read as the octal escape \013 and a '0'.
    EXPECT_EQ(loader.feed(block(0, std::string("F.BIN\0"
                                               "130",
                                               9))),
              "\x06"
              "C");
    std::string bad = block(1, "abc");
    // Index 10 is past the three header bytes, in the data, so the number and its complement still
    // agree and the CRC alone is wrong.
    bad[10] ^= 1;
    EXPECT_EQ(loader.feed(bad), "\x15") << "a wrong CRC is refused";
    const std::string first = block(1, std::string(128, 'a'));
    EXPECT_EQ(loader.feed(first.substr(0, 50)), "") << "a block split over reads waits for its rest";
    EXPECT_EQ(loader.feed(first.substr(50)), "\x06");
    // A sender repeats a block when an acknowledgement is lost; a refusal would stall it, and
    // storing the data again would spoil the file.
    EXPECT_EQ(loader.feed(first), "\x06") << "a repeated block is acknowledged, not taken again";
    EXPECT_EQ(loader.feed(block(2, "bc")), "\x06");
    EXPECT_EQ(loader.feed(std::string("\x04\x00\xFF", 3) + std::string(130, '\0') + "\x04\x04\x04"),
              "\x06\x06\x06\x06");
    EXPECT_TRUE(loader.finished());
    EXPECT_TRUE(loader.result().complete);
    EXPECT_EQ(loader.result().name, "F.BIN");
    // The size from block 0, 130, cuts the zero filling off the last block: 128 bytes from block 1
    // and 2 from block 2.
    EXPECT_EQ(loader.result().bytes, std::string(128, 'a') + "bc");
    // Block 0, the refused block and the repeat are not counted.
    EXPECT_EQ(loader.result().blocks_taken, 2);

    BootLoader skipped;
    skipped.feed(block(0, std::string("F.BIN\0"
                                      "300",
                                      9)));
    // After block 0 the loader expects block 1. Block 3 means data is lost, which a resend of that
    // block could not mend, so the answer is three cancel bytes and not the 0x15 given for a bad
    // CRC.
    EXPECT_EQ(skipped.feed(block(3, "x")), "\x18\x18\x18") << "a block out of sequence cancels";
    EXPECT_TRUE(skipped.result().cancelled_by_loader);
}

}  // namespace vl::sim
