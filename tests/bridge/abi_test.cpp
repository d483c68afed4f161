// The VST 3 C declarations: layouts (static), interface IDs and constants.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "abi_layout.inc"

// Defined in abi_layout_c.c, which is compiled as C. Without C linkage here the C++ compiler would
// look for a mangled name and the link would fail.
extern "C" int vst3AbiCheckedInC(void);

namespace {

// Pairs an ID constant from the header with the four words it should encode, entered separately so
// that a slip on either side shows up as a mismatch.
struct IidCase {
  const char* name;
  // Raw bytes and not a C string: an ID may hold zeros, and FUnknown's starts with eight of them,
  // so code that reads this has to pass the length 16 itself.
  const char* bytes;  // the header's constant
  // Plain numbers, with no byte order of their own; bigEndianBytes lays them out for the
  // comparison.
  std::array<uint32_t, 4> words;
};

// A new interface needs a row here and a higher count in the test that walks the table. The name
// serves only the failure messages.
const IidCase kIids[] = {
    {"Steinberg_FUnknown",
     Steinberg_FUnknown_iid,
     {0x00000000, 0x00000000, 0xC0000000, 0x00000046}},
    {"Steinberg_IPluginBase",
     Steinberg_IPluginBase_iid,
     {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625}},
    {"Steinberg_IPluginFactory",
     Steinberg_IPluginFactory_iid,
     {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}},
    {"Steinberg_IPluginFactory2",
     Steinberg_IPluginFactory2_iid,
     {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}},
    {"Steinberg_IPluginFactory3",
     Steinberg_IPluginFactory3_iid,
     {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931}},
    {"Steinberg_Vst_IComponent",
     Steinberg_Vst_IComponent_iid,
     {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}},
    {"Steinberg_Vst_IAudioProcessor",
     Steinberg_Vst_IAudioProcessor_iid,
     {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}},
    {"Steinberg_Vst_IEditController",
     Steinberg_Vst_IEditController_iid,
     {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}},
    {"Steinberg_Vst_IMidiMapping",
     Steinberg_Vst_IMidiMapping_iid,
     {0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5}},
    {"Steinberg_Vst_IUnitInfo",
     Steinberg_Vst_IUnitInfo_iid,
     {0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1}},
    {"Steinberg_Vst_IComponentHandler",
     Steinberg_Vst_IComponentHandler_iid,
     {0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6}},
    {"Steinberg_Vst_IComponentHandler2",
     Steinberg_Vst_IComponentHandler2_iid,
     {0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC}},
    {"Steinberg_IBStream",
     Steinberg_IBStream_iid,
     {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}},
    {"Steinberg_Vst_IParameterChanges",
     Steinberg_Vst_IParameterChanges_iid,
     {0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D}},
    {"Steinberg_Vst_IParamValueQueue",
     Steinberg_Vst_IParamValueQueue_iid,
     {0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA}},
    {"Steinberg_Vst_IEventList",
     Steinberg_Vst_IEventList_iid,
     {0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44}},
    {"Steinberg_IPlugView",
     Steinberg_IPlugView_iid,
     {0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29}},
    {"Steinberg_IPlugFrame",
     Steinberg_IPlugFrame_iid,
     {0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3}},
    {"Steinberg_IPlugViewContentScaleSupport",
     Steinberg_IPlugViewContentScaleSupport_iid,
     {0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F}},
    {"Steinberg_Linux_IRunLoop",
     Steinberg_Linux_IRunLoop_iid,
     {0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389}},
    {"Steinberg_Linux_ITimerHandler",
     Steinberg_Linux_ITimerHandler_iid,
     {0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9}},
    {"Steinberg_Linux_IEventHandler",
     Steinberg_Linux_IEventHandler_iid,
     {0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983}},
    {"Steinberg_Vst_IConnectionPoint",
     Steinberg_Vst_IConnectionPoint_iid,
     {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}},
    {"Steinberg_Vst_IHostApplication",
     Steinberg_Vst_IHostApplication_iid,
     {0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5}},
    {"Steinberg_Vst_IProcessContextRequirements",
     Steinberg_Vst_IProcessContextRequirements_iid,
     {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0}},
    {"Steinberg_Vst_IEditController2",
     Steinberg_Vst_IEditController2_iid,
     {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}},
};

// On Linux the TUID is the four words, each most significant byte first.
std::array<uint8_t, 16> bigEndianBytes(const std::array<uint32_t, 4>& words) {
  std::array<uint8_t, 16> out{};
  for (size_t w = 0; w < 4; ++w) {
    // The shift runs 24, 16, 8, 0 and the cast keeps the low eight bits, so 0x22888DDB becomes 22
    // 88 8D DB. Shifting works on the value and not on its storage, so the result is the same on a
    // little-endian machine.
    for (size_t b = 0; b < 4; ++b) out[w * 4 + b] = uint8_t(words[w] >> (24 - 8 * b));
  }
  return out;
}

// Each constant is checked twice: against the bytes built from its words, and against the IDs
// already seen, since two interfaces with one ID could not be told apart by a query.
TEST(Vst3Abi, InterfaceIDsAreTheBigEndianBytesOfTheirWords) {
  std::set<std::string> seen;
  for (const auto& c : kIids) {
    auto want = bigEndianBytes(c.words);
    EXPECT_EQ(std::memcmp(c.bytes, want.data(), 16), 0) << c.name;
    // The explicit length keeps embedded zeros; built from the pointer alone, FUnknown's ID would
    // be an empty string. The second member of insert's result is false when the ID is already in
    // the set.
    EXPECT_TRUE(seen.insert(std::string(c.bytes, 16)).second) << c.name << " is not unique";
  }
  // Matches the 26 rows of the table, so a row lost in an edit fails here even though the
  // remaining rows still pass.
  EXPECT_EQ(seen.size(), 26u);
}

// Compares two IDs with bytes written out by hand, without bigEndianBytes, so a mistake in that
// helper cannot hide the same mistake in the constants.
TEST(Vst3Abi, FUnknownBytesSpelledOut) {
  // 0xC0 sits at index 8, the first byte of the third word 0xC0000000, and 0x46 at index 15, the
  // last byte of the fourth.
  const uint8_t want[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(std::memcmp(Steinberg_FUnknown_iid, want, 16), 0);
  // With no zeros and no repeated byte inside a word, this ID shows a swap anywhere in a word:
  // 0x7A4D811C has to appear as 7A 4D 81 1C.
  const uint8_t factory[16] = {0x7A, 0x4D, 0x81, 0x1C, 0x52, 0x11, 0x4A, 0x1F,
                               0xAE, 0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F};
  EXPECT_EQ(std::memcmp(Steinberg_IPluginFactory_iid, factory, 16), 0);
}

// These numbers pass between host and plug-in as bare integers, so a wrong one would still compile
// and only be misread at run time.
TEST(Vst3Abi, ConstantValues) {
  struct Case {
    const char* name;
    // Wide and signed, so one table holds both the negative kNoInterface and 2147483647, whatever
    // integer type each constant has.
    int64_t got, want;
  };
  // kResultOk and kResultTrue are both 0, so a caller cannot tell them apart. The ProcessContext
  // flags are single bits that can be combined: playing with a valid tempo is 2 | 1024 = 1026.
  const Case cases[] = {
      {"kNoInterface", Steinberg_kNoInterface, -1},
      {"kResultOk", Steinberg_kResultOk, 0},
      {"kResultTrue", Steinberg_kResultTrue, 0},
      {"kResultFalse", Steinberg_kResultFalse, 1},
      {"kInvalidArgument", Steinberg_kInvalidArgument, 2},
      {"kNotImplemented", Steinberg_kNotImplemented, 3},
      {"kUnicode", Steinberg_PFactoryInfo_FactoryFlags_kUnicode, 16},
      {"kManyInstances", Steinberg_PClassInfo_ClassCardinality_kManyInstances, 2147483647},
      {"kAudio", Steinberg_Vst_MediaTypes_kAudio, 0},
      {"kEvent", Steinberg_Vst_MediaTypes_kEvent, 1},
      {"kInput", Steinberg_Vst_BusDirections_kInput, 0},
      {"kOutput", Steinberg_Vst_BusDirections_kOutput, 1},
      {"kDefaultActive", Steinberg_Vst_BusInfo_BusFlags_kDefaultActive, 1},
      {"kSample32", Steinberg_Vst_SymbolicSampleSizes_kSample32, 0},
      {"kLatencyChanged", Steinberg_Vst_RestartFlags_kLatencyChanged, 8},
      {"kPlaying", Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying, 2},
      {"kCycleActive", Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleActive, 4},
      {"kRecording", Steinberg_Vst_ProcessContext_StatesAndFlags_kRecording, 8},
      {"kProjectTimeMusicValid", Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid,
       512},
      {"kTempoValid", Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid, 1024},
      {"kBarPositionValid", Steinberg_Vst_ProcessContext_StatesAndFlags_kBarPositionValid, 2048},
      {"kCycleValid", Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleValid, 4096},
      {"kTimeSigValid", Steinberg_Vst_ProcessContext_StatesAndFlags_kTimeSigValid, 8192},
      {"kClockValid", Steinberg_Vst_ProcessContext_StatesAndFlags_kClockValid, 32768},
      {"kContTimeValid", Steinberg_Vst_ProcessContext_StatesAndFlags_kContTimeValid, 131072},
      {"kNoteOnEvent", Steinberg_Vst_Event_EventTypes_kNoteOnEvent, 0},
      {"kNoteOffEvent", Steinberg_Vst_Event_EventTypes_kNoteOffEvent, 1},
      {"kIsProgramChange", Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange, 0x8000},
      {"kCountCtrlNumber", Steinberg_Vst_ControllerNumbers_kCountCtrlNumber, 130},
      {"kIBSeekSet", Steinberg_IBStream_IStreamSeekMode_kIBSeekSet, 0},
      {"kIBSeekCur", Steinberg_IBStream_IStreamSeekMode_kIBSeekCur, 1},
      {"kIBSeekEnd", Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(Steinberg_Vst_SpeakerArr_kStereo, 3u);
  // Mono has a bit of its own, outside the two that make up stereo's 3. An arrangement is
  // therefore a set of speakers and not a channel count; the number of set bits, 2 and 1, gives
  // the channels.
  EXPECT_EQ(Steinberg_Vst_SpeakerArr_kMono, uint64_t{1} << 19);
  EXPECT_EQ(Steinberg_Vst_kNoParamId, 0xFFFFFFFFu);
  // Compares characters, not pointers. Hosts look for this class category to find audio processors
  // in a factory, so case and spacing matter.
  EXPECT_STREQ(Steinberg_kVstAudioEffectClass, "Audio Module Class");
}

// The C source includes the same abi_layout.inc as this one; the call brings the C compiler's
// answer across, where it can be compared.
TEST(Vst3Abi, CompilesAsCWithTheSameLayout) {
  // Five 32-bit integers, 4 bytes of padding and seven pointers: 20 + 4 + 56 = 80, which holds
  // where pointers take 8 bytes.
  EXPECT_EQ(vst3AbiCheckedInC(), 80);  // sizeof(ProcessData) as the C compiler sees it
}

}  // namespace
