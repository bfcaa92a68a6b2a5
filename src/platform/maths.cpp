// The mathematical library of the map: exp, sin and cos of one double, with
// results in the 80-bit extended format.
//
// Every step of an orbit costs two calls of each, so these are the hottest
// functions of the program. They are built the classical way: an argument
// reduction that is exact (or nearly so) against a small table, short
// polynomials on the small remainder, and a last addition of a large exact
// head and a small tail, so that the only sizeable error is the final rounding
// to the 64-bit significand. The C library's versions are kept beside them in
// maths::clib for comparison.
//
// The constants were computed with tests/tools/maths_constants.py (400-bit
// arithmetic, rounded once); the polynomials are minimax (Remez) fits.
#include "platform/maths.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace maths {

namespace {

// A value carried as head + tail. In the sine table the head has at most 32
// significant bits, so that its product with a 32-bit number is exact.
struct Split {
  long double head;
  long double tail;
};

// ---- constants (generated) ----
// pi/64 in three parts: k * part is exact for |k| < 2^20 in the first two.
constexpr long double pio64_1 = 0xC90FDAA2217p-48L;
constexpr long double pio64_2 = -0xE7B9676733Bp-93L;
constexpr long double pio64_3 = 0xB80DC1CD129024E1p-160L;
constexpr long double pio64_hi = 0xC90FDAA22168C235p-68L;
constexpr long double pio64_lo = -0xECE675D1FC8F8CBBp-134L;
constexpr long double inv_pio64 = 0x517CC1B727220A95p-58L;
constexpr std::uint64_t two_over_pi[] = {0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041, 0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0, 0x06492EEA09D1921C};
// sin(m pi/64), m = 0..127, as a head of 32 bits and the rest.
constexpr Split sin_table[128] = {
    {0.0L, 0.0L},
    {0x191F65F1p-33L, 0x6EC09F376A17954Bp-100L},
    {0xC8BD35E1p-35L, 0x9B42BE1D8E72D913p-100L},
    {0x259020DDp-32L, 0x7309D113000A89A1p-98L},
    {0xC7C5C1E3p-34L, 0x9A60AB64B991801Dp-99L},
    {0xF8CFCBD9p-34L, 0x57C6ABD2110EE25Dp-101L},
    {0x94A03177p-33L, -0x14C1F4AE946D1623p-95L},
    {0xAC7CD3ADp-33L, 0xB1FDCFE1023F2A73p-98L},
    {0xC3EF1535p-33L, 0xEA962D1A6245854Bp-98L},
    {0xDAE8804Fp-33L, 0x57300AD9B165CBA1p-100L},
    {0x3C56BA7p-27L, 0xDEC763C1B123A78Dp-99L},
    {0x839C3CC9p-32L, 0x2FFED9697FAF2E3p-93L},
    {0x8E39D9CDp-32L, 0xE68C86C977499FD9p-97L},
    {0x987FBFE7p-32L, 0xB81A70819CEC845Bp-100L},
    {0x144CF325p-29L, 0x247758601DA8B3F7p-95L},
    {0x2AFAD269p-30L, 0xCEC9FA2A37D9B501p-97L},
    {0x2D413CCDp-30L, -0xC4336F74D04EC991p-101L},
    {0xBDAEF913p-32L, 0xAAFAEDE1590A641Fp-97L},
    {0xC5E40359p-32L, -0xAE8BF4B1784BB44Dp-97L},
    {0x3367C09p-26L, -0xC78BF4C3B8A19C49p-97L},
    {0x1A9B6629p-29L, 0x750D1819F630E8B7p-96L},
    {0xDB941A29p-32L, -0xD2384DE34F992737p-98L},
    {0x387165E3p-30L, 0x5ED8691F4E8A8373p-100L},
    {0x73B5EBD1p-31L, -0xCE2343CF6D76B56Bp-99L},
    {0x7641AF3Dp-31L, -0xD72B9D75033DFB9Dp-97L},
    {0x1E212105p-29L, -0x9791B40531DB0499p-97L},
    {0x7A7D055Bp-31L, 0x316ED2EC163C5C7Fp-96L},
    {0xF853F7DDp-32L, -0xDCF28D5A70A47297p-97L},
    {0x1F6297Dp-25L, -0x228D3F54EF46AE4Fp-95L},
    {0x1FA7557Fp-29L, 0x4528B50BEAE6BD95p-96L},
    {0xFEC46D1Fp-32L, -0x3B6B6987DF637881p-95L},
    {0x3FEC43C7p-30L, -0xD250438AF785C495p-98L},
    {0x1p0L, 0.0L},
    {0x3FEC43C7p-30L, -0xD250438AF785C495p-98L},
    {0xFEC46D1Fp-32L, -0x3B6B6987DF637881p-95L},
    {0x1FA7557Fp-29L, 0x4528B50BEAE6BD95p-96L},
    {0x1F6297Dp-25L, -0x228D3F54EF46AE4Fp-95L},
    {0xF853F7DDp-32L, -0xDCF28D5A70A47297p-97L},
    {0x7A7D055Bp-31L, 0x316ED2EC163C5C7Fp-96L},
    {0x1E212105p-29L, -0x9791B40531DB0499p-97L},
    {0x7641AF3Dp-31L, -0xD72B9D75033DFB9Dp-97L},
    {0x73B5EBD1p-31L, -0xCE2343CF6D76B56Bp-99L},
    {0x387165E3p-30L, 0x5ED8691F4E8A8373p-100L},
    {0xDB941A29p-32L, -0xD2384DE34F992737p-98L},
    {0x1A9B6629p-29L, 0x750D1819F630E8B7p-96L},
    {0x3367C09p-26L, -0xC78BF4C3B8A19C49p-97L},
    {0xC5E40359p-32L, -0xAE8BF4B1784BB44Dp-97L},
    {0xBDAEF913p-32L, 0xAAFAEDE1590A641Fp-97L},
    {0x2D413CCDp-30L, -0xC4336F74D04EC991p-101L},
    {0x2AFAD269p-30L, 0xCEC9FA2A37D9B501p-97L},
    {0x144CF325p-29L, 0x247758601DA8B3F7p-95L},
    {0x987FBFE7p-32L, 0xB81A70819CEC845Bp-100L},
    {0x8E39D9CDp-32L, 0xE68C86C977499FD9p-97L},
    {0x839C3CC9p-32L, 0x2FFED9697FAF2E3p-93L},
    {0x3C56BA7p-27L, 0xDEC763C1B123A78Dp-99L},
    {0xDAE8804Fp-33L, 0x57300AD9B165CBA1p-100L},
    {0xC3EF1535p-33L, 0xEA962D1A6245854Bp-98L},
    {0xAC7CD3ADp-33L, 0xB1FDCFE1023F2A73p-98L},
    {0x94A03177p-33L, -0x14C1F4AE946D1623p-95L},
    {0xF8CFCBD9p-34L, 0x57C6ABD2110EE25Dp-101L},
    {0xC7C5C1E3p-34L, 0x9A60AB64B991801Dp-99L},
    {0x259020DDp-32L, 0x7309D113000A89A1p-98L},
    {0xC8BD35E1p-35L, 0x9B42BE1D8E72D913p-100L},
    {0x191F65F1p-33L, 0x6EC09F376A17954Bp-100L},
    {0.0L, 0.0L},
    {-0x191F65F1p-33L, -0x6EC09F376A17954Bp-100L},
    {-0xC8BD35E1p-35L, -0x9B42BE1D8E72D913p-100L},
    {-0x259020DDp-32L, -0x7309D113000A89A1p-98L},
    {-0xC7C5C1E3p-34L, -0x9A60AB64B991801Dp-99L},
    {-0xF8CFCBD9p-34L, -0x57C6ABD2110EE25Dp-101L},
    {-0x94A03177p-33L, 0x14C1F4AE946D1623p-95L},
    {-0xAC7CD3ADp-33L, -0xB1FDCFE1023F2A73p-98L},
    {-0xC3EF1535p-33L, -0xEA962D1A6245854Bp-98L},
    {-0xDAE8804Fp-33L, -0x57300AD9B165CBA1p-100L},
    {-0x3C56BA7p-27L, -0xDEC763C1B123A78Dp-99L},
    {-0x839C3CC9p-32L, -0x2FFED9697FAF2E3p-93L},
    {-0x8E39D9CDp-32L, -0xE68C86C977499FD9p-97L},
    {-0x987FBFE7p-32L, -0xB81A70819CEC845Bp-100L},
    {-0x144CF325p-29L, -0x247758601DA8B3F7p-95L},
    {-0x2AFAD269p-30L, -0xCEC9FA2A37D9B501p-97L},
    {-0x2D413CCDp-30L, 0xC4336F74D04EC991p-101L},
    {-0xBDAEF913p-32L, -0xAAFAEDE1590A641Fp-97L},
    {-0xC5E40359p-32L, 0xAE8BF4B1784BB44Dp-97L},
    {-0x3367C09p-26L, 0xC78BF4C3B8A19C49p-97L},
    {-0x1A9B6629p-29L, -0x750D1819F630E8B7p-96L},
    {-0xDB941A29p-32L, 0xD2384DE34F992737p-98L},
    {-0x387165E3p-30L, -0x5ED8691F4E8A8373p-100L},
    {-0x73B5EBD1p-31L, 0xCE2343CF6D76B56Bp-99L},
    {-0x7641AF3Dp-31L, 0xD72B9D75033DFB9Dp-97L},
    {-0x1E212105p-29L, 0x9791B40531DB0499p-97L},
    {-0x7A7D055Bp-31L, -0x316ED2EC163C5C7Fp-96L},
    {-0xF853F7DDp-32L, 0xDCF28D5A70A47297p-97L},
    {-0x1F6297Dp-25L, 0x228D3F54EF46AE4Fp-95L},
    {-0x1FA7557Fp-29L, -0x4528B50BEAE6BD95p-96L},
    {-0xFEC46D1Fp-32L, 0x3B6B6987DF637881p-95L},
    {-0x3FEC43C7p-30L, 0xD250438AF785C495p-98L},
    {-0x1p0L, 0.0L},
    {-0x3FEC43C7p-30L, 0xD250438AF785C495p-98L},
    {-0xFEC46D1Fp-32L, 0x3B6B6987DF637881p-95L},
    {-0x1FA7557Fp-29L, -0x4528B50BEAE6BD95p-96L},
    {-0x1F6297Dp-25L, 0x228D3F54EF46AE4Fp-95L},
    {-0xF853F7DDp-32L, 0xDCF28D5A70A47297p-97L},
    {-0x7A7D055Bp-31L, -0x316ED2EC163C5C7Fp-96L},
    {-0x1E212105p-29L, 0x9791B40531DB0499p-97L},
    {-0x7641AF3Dp-31L, 0xD72B9D75033DFB9Dp-97L},
    {-0x73B5EBD1p-31L, 0xCE2343CF6D76B56Bp-99L},
    {-0x387165E3p-30L, -0x5ED8691F4E8A8373p-100L},
    {-0xDB941A29p-32L, 0xD2384DE34F992737p-98L},
    {-0x1A9B6629p-29L, -0x750D1819F630E8B7p-96L},
    {-0x3367C09p-26L, 0xC78BF4C3B8A19C49p-97L},
    {-0xC5E40359p-32L, 0xAE8BF4B1784BB44Dp-97L},
    {-0xBDAEF913p-32L, -0xAAFAEDE1590A641Fp-97L},
    {-0x2D413CCDp-30L, 0xC4336F74D04EC991p-101L},
    {-0x2AFAD269p-30L, -0xCEC9FA2A37D9B501p-97L},
    {-0x144CF325p-29L, -0x247758601DA8B3F7p-95L},
    {-0x987FBFE7p-32L, -0xB81A70819CEC845Bp-100L},
    {-0x8E39D9CDp-32L, -0xE68C86C977499FD9p-97L},
    {-0x839C3CC9p-32L, -0x2FFED9697FAF2E3p-93L},
    {-0x3C56BA7p-27L, -0xDEC763C1B123A78Dp-99L},
    {-0xDAE8804Fp-33L, -0x57300AD9B165CBA1p-100L},
    {-0xC3EF1535p-33L, -0xEA962D1A6245854Bp-98L},
    {-0xAC7CD3ADp-33L, -0xB1FDCFE1023F2A73p-98L},
    {-0x94A03177p-33L, 0x14C1F4AE946D1623p-95L},
    {-0xF8CFCBD9p-34L, -0x57C6ABD2110EE25Dp-101L},
    {-0xC7C5C1E3p-34L, -0x9A60AB64B991801Dp-99L},
    {-0x259020DDp-32L, -0x7309D113000A89A1p-98L},
    {-0xC8BD35E1p-35L, -0x9B42BE1D8E72D913p-100L},
    {-0x191F65F1p-33L, -0x6EC09F376A17954Bp-100L},
};
// sin r = r + r^3 (s0 + s1 r^2 + ...), |r| <= pi/128; error 1.55e-26 relative
constexpr long double sin_poly[] = {-0xAAAAAAAAAAAAAAABp-66L, 0x1111111111111047p-67L, -0x68068067ECE9CABBp-75L, 0x5C774C363991F085p-81L};
// cos r = 1 + r^2 (c0 + c1 r^2 + ...), |r| <= pi/128; error 1.71e-25
constexpr long double cos_poly[] = {-0x1p-1L, 0x5555555555554CA7p-67L, -0x2D82D82D7140A2F3p-71L, 0xD00C4A4A7CD57p-67L};
// ln2/128 in two parts: k * part is exact for |k| < 2^18 in the first.
constexpr long double ln2o128_1 = 0xB17217F7D1Dp-51L;
constexpr long double ln2o128_2 = -0x8654361C4C67FC0Dp-119L;
constexpr long double inv_ln2o128 = 0x2E2A8ECA5705FC2Fp-54L;
// 2^(j/128), j = 0..127, in two parts.
constexpr Split exp_table[128] = {
    {0x1p0L, 0.0L},
    {0x202C7B53F6666ADBp-61L, 0x1299AB8CDB737E9p-122L},
    {0x8164D1F3BC030773p-63L, 0xF7CACA4F7A29BDE9p-128L},
    {0x20862BD0DCFF097Bp-61L, -0xC7065DF25B81913p-124L},
    {0x82CD8698AC2BA1D7p-63L, 0xF8A91D6D19482FFDp-129L},
    {0x8383594EEFB6EE37p-63L, -0xEFF1589E13604BE1p-130L},
    {0x421D1461D66F2023p-62L, 0xD7C976509FE8AC1p-126L},
    {0x84F1F656379C1A29p-63L, 0xF03062C26B5BA5D1p-131L},
    {0x85AAC367CC487B15p-63L, -0x1D1B5239EF559F27p-126L},
    {0x21992456E48FEE81p-61L, -0x91F48ED84742EAA7p-129L},
    {0x871F61969E8D101p-59L, 0xE85C9F15ED4AA559p-129L},
    {0x43ED9ABFFB4C6BC9p-62L, -0x6FB7113AF5ECD759p-127L},
    {0x88980E8092DA8527p-63L, 0x5DF8D76C98C67563p-127L},
    {0x8955EE03618E5FDDp-63L, -0xD452CDB2971D08D9p-128L},
    {0x450A6ABAA4B77ECDp-62L, 0x40650EC961B40611p-130L},
    {0x22B531914B1CA249p-61L, 0xD573DD5613BF92A3p-132L},
    {0x8B95C1E3EA8BD6E7p-63L, -0x8373AF14EB586DFDp-132L},
    {0x462BE4E23237A6EFp-62L, -0x23D1970F6BE8DA1p-126L},
    {0x468D6FADBF2DD4F3p-62L, -0x259C25B4B8DF2965p-126L},
    {0x46EF821011734E6Bp-62L, -0xE18D4BBD81CA0653p-128L},
    {0x23A90E62D17354Fp-57L, 0xB70051321E0F5317p-129L},
    {0x23DAA045F9B23971p-61L, 0x67FD844874794135p-130L},
    {0x240C7710C519AC77p-61L, 0xEEB02950929D0FC5p-128L},
    {0x90FA4C8BEEE4B12Bp-63L, -0xD02D6D6B424B49E1p-128L},
    {0x48E1E9B9D588E19Bp-62L, 0x7EB6C70572D64EC1p-130L},
    {0x24A39C9F654C7E6Bp-61L, 0x556FBD3D29023539p-129L},
    {0x24D68ACBC4F9BA4Bp-61L, -0xB319AFC589B6C463p-129L},
    {0x4A137F87D58E025Bp-62L, 0xF15CF03CA0967FDBp-128L},
    {0x94F4EFA8FEF70961p-63L, 0xBA2BEB4495477951p-129L},
    {0x95C3FE86D6CC7FEFp-63L, -0x15B9AC7035477BBDp-128L},
    {0x4B4A169B900C2Dp-54L, 0x48EA9B683A9C22C5p-127L},
    {0x4BB2BEA4F8BD5847p-62L, 0xA0F45D523833AF61p-128L},
    {0x9837F0518DB8A96Fp-63L, 0x8D5A46305C85EDEDp-128L},
    {0x4C85C3F13360C4D5p-62L, -0x630E3CFF7079221Dp-128L},
    {0x99E0459320B7FA65p-63L, -0x379EF269969406A3p-128L},
    {0x4D5B157E4A7FC325p-62L, 0xC468EC6E75E71ADBp-129L},
    {0x9B8D39B9D54E5539p-63L, -0x5D57E85D5C33C0E1p-127L},
    {0x9C6573682EC32C2Dp-63L, 0x9CB0D9BED0C853BDp-128L},
    {0x9D3ED9A72CFFB751p-63L, -0x21B6B30FAF1664F5p-127L},
    {0x4F0CB70C4EA3921p-58L, 0xF9145AC79BBAF035p-135L},
    {0x4F7A993048D088D7p-62L, -0xBEDDC1EC288C045Dp-128L},
    {0x4FE91412B2006E83p-62L, -0x8FE55BE7CD0473E3p-132L},
    {0x50582887DCB8A7E1p-62L, 0x325B8F3DB61FB353p-128L},
    {0x2863EBB2A1512DB9p-61L, -0x7DDE35F79989BF0Fp-127L},
    {0xA27043030C496819p-63L, -0xC90BF620FE6042B1p-128L},
    {0xA3520F68E802BB93p-63L, -0x3B42E9B7589A083p-122L},
    {0x521A8AD704F3404Fp-62L, 0x3476D20C5E0787BBp-129L},
    {0xA5195786BE9EF339p-63L, 0x6C5E7A37CAC3230Fp-127L},
    {0x52FF6B54D8A89C75p-62L, 0xE5EBFB10B88380D9p-130L},
    {0x5372CA67F774358Fp-62L, -0x648872B0F99DBDA7p-127L},
    {0x53E6C9DA74B29AB5p-62L, -0x613A4B2AFC608D51p-127L},
    {0xA8B6D5167B320E09p-63L, -0xD0AD37B27DDE6F19p-128L},
    {0x15342B569D4F81DFp-60L, 0x541E24EC3531FA73p-127L},
    {0xAA8D2652EC907629p-63L, 0x3B188090D3299C99p-126L},
    {0xAB7A39B5A93ED337p-63L, 0xCB004764EB3C00F3p-128L},
    {0xAC6896A4BE3FE929p-63L, 0xBC2B7343BCF2EC93p-128L},
    {0x56AC1F752150A563p-62L, 0x93015191EB345D89p-128L},
    {0x57249A29651ADC07p-62L, 0x963702D30D4407B1p-129L},
    {0xAF3B78AD690A4375p-63L, -0x8367BF8CD132BF35p-129L},
    {0x2C0BC372EDB81161p-61L, -0x90A6D5B791C4CB15p-128L},
    {0xB123F581D2AC259p-59L, -0xF05F902D25BD44E3p-128L},
    {0xB21A31A66618FE3Bp-63L, 0xF8714C4ED9A4E41p-124L},
    {0xB311C412A9112489p-63L, 0xFB3C5371E629467p-125L},
    {0xB40AAEA2654B9841p-63L, -0xEA3761183363E5p-122L},
    {0x2D413CCCFE779921p-61L, 0x597D89B3754ABE9Fp-127L},
    {0x2D8024EA17B57DDBp-61L, -0x25599FFC2C330085p-126L},
    {0xB6FD91E328D17791p-63L, 0xE2CBE1BBAA834B3Fp-132L},
    {0x2DFEFBF2A329079Fp-61L, 0xFC369E7C4277FF37p-129L},
    {0xB8FBAF4762FB9EE9p-63L, 0xDC3CBBC2B35B2D0Dp-130L},
    {0xB9FCD2452C0B9DEBp-63L, -0x1B2D8CBAA773EA8Fp-127L},
    {0xBAFF5AB2133E45FBp-63L, 0x1D3546749164E0E3p-125L},
    {0xBC034A7EF2E9FB0Dp-63L, -0x28FEBFBD3A6A26A1p-127L},
    {0xBD08A39F580C36BFp-63L, -0x2BBF7024C9782843p-126L},
    {0x5F07B404C304C9F1p-62L, 0x933445937562B2DDp-128L},
    {0xBF1799B67A731083p-63L, -0xBF517AA1A07A3D7Bp-130L},
    {0xC0213AA1F0D08DBp-59L, 0xDE67649A354EA707p-128L},
    {0x6096266533384A2Bp-62L, 0xF88AFAB34A010F6Bp-128L},
    {0xC238D2311E3D6673p-63L, -0xD0946839BF6AC8F1p-128L},
    {0xC346CCDA24976407p-63L, 0x41D90AC251707485p-128L},
    {0xC4563ECC5334CB33p-63L, -0x19E8641A562C53DBp-125L},
    {0xC5672A115506DADDp-63L, 0x7C55A192C9BB3E6Fp-128L},
    {0xC67990B5AA245F79p-63L, 0x550E68B0E2AEC255p-127L},
    {0xC78D74C8ABB9B15Dp-63L, -0xFB17471A24FF6207p-129L},
    {0xC8A2D85C8FFE2C45p-63L, 0xC368D3ED6E1C0385p-129L},
    {0xC9B9BD866E2F27A3p-63L, -0x3F8F036AFD774B41p-126L},
    {0x6569132F21483BA7p-62L, -0xB7C96A5F03908383p-128L},
    {0xCBEC14FEF2727C5Dp-63L, -0xB6F8370BA1409231p-131L},
    {0x6683C5C3281EE6E9p-62L, -0x77B239DCC6420A73p-127L},
    {0x3389230547E12039p-61L, -0xEE53E3835069C895p-130L},
    {0xCF4318CF191918C1p-63L, 0x4CA78E64C6E010F9p-128L},
    {0xD06333DAEF2B2595p-63L, -0x1495D1CD532D957Fp-126L},
    {0x68C26FB128B4CD63p-62L, 0xB8FBB86D56AA3FD1p-131L},
    {0x69540EC8F895722Dp-62L, 0x912472BE1EF20143p-130L},
    {0xD3CCF099859AC379p-63L, 0xDFB2B158F1A98797p-128L},
    {0xD4F35AABCFEDFA1Fp-63L, 0xB243BDFF4C4C58B5p-128L},
    {0xD61B5DFE9F9BCE07p-63L, -0x8D32B9DB34071837p-129L},
    {0x35D13F32B5A75ABDp-61L, 0x1CD345DCC8169FEFp-126L},
    {0x361C0E531B6CCB21p-61L, 0x21566FE37B65072Fp-127L},
    {0x6CCE8AE13C57EBDBp-62L, -0x5E3084D707B5151p-129L},
    {0x6D65CA379564E639p-62L, -0x3BF7774DBC61C747p-127L},
    {0xDBFBB797DAF23755p-63L, 0xF610356A78A6A991p-129L},
    {0x6E96C0C28419261p-58L, 0x659E357ADA3F94B9p-127L},
    {0x37983D209783A449p-61L, -0x22F85D2617B997A7p-127L},
    {0x6FCB096F5C78221p-58L, 0x46B8128C71A24FDp-123L},
    {0xE0CCDEEC2A94E111p-63L, 0x32C4A8246E999E51p-130L},
    {0xE2055AFFFE83D369p-63L, -0xB207DF0E7D75AC99p-128L},
    {0xE33F8972BE8A5A51p-63L, 0x9BFE90795980EECFp-131L},
    {0xE47B6CA0373DA88Dp-63L, 0xCBC48805C442DDB5p-128L},
    {0x1CB720DCEF906915p-60L, 0xF2F47A5276DD8765p-130L},
    {0x737C2D55770FE711p-62L, 0x7C4AC7D628DF28Bp-123L},
    {0x1D072D4A07897B8Dp-60L, 0x3C8BC868563863EFp-126L},
    {0xE97C38406C4F8C57p-63L, -0xF6E33B0AEFED259Dp-131L},
    {0xEAC0C6E7DD24392Fp-63L, -0xBF4A29323E46AC15p-129L},
    {0x3B01C62D93072F77p-61L, 0x9F3A09100BF097D9p-129L},
    {0x3B53CC07B6650AE1p-61L, 0x300696DB5325FD89p-126L},
    {0xEE990F980DA3025Bp-63L, 0x95DE3C0630A39321p-128L},
    {0xEFE4B99BDCDAF5CBp-63L, 0x46561CF6948DB913p-127L},
    {0xF13230A7AD094509p-63L, 0xEC3F42F5B4C8CFCFp-129L},
    {0x7940BB9E2CFFD89Dp-62L, -0xBB3FAB19B85C2DA7p-130L},
    {0xF3D28FDE3A641A5Bp-63L, -0x16E9AF9B90F314EBp-125L},
    {0x3D495F454921B30Bp-61L, 0xF73A18F5DB301F87p-128L},
    {0x7B3D20B6399FC237p-62L, -0x7E768235B1885CFp-123L},
    {0xF7D0DF730AD13BB9p-63L, -0xB795B494F8248A8Bp-134L},
    {0x3E4A566ED7752E9Dp-61L, 0xD2DF86C721A98D5Bp-129L},
    {0x7D41D96DB915019Dp-62L, 0xF84B762862BAFF99p-128L},
    {0xFBDFED6CE5F09C49p-63L, -0x625A00C6A1351D19p-127L},
    {0xFD3E0C0CF486C175p-63L, -0x7AC0C5A6CE1F11FDp-127L},
    {0x3FA784571EE3E213p-61L, -0xA45B4CD430C5A1EDp-128L},
};
// exp r - 1 = r + r^2 (e0 + e1 r + ...), |r| <= ln2/256; error 1.32e-23
constexpr long double exp_poly[] = {0x1p-1L, 0x155555555554DD45p-63L, 0xAAAAAAAAAAA5CA13p-68L, 0x4444453E29EB6AF3p-69L, 0xB60B6371BDB71043p-73L};
// ---- end of constants ----

// Adding 1.5 * 2^63 rounds an extended value of magnitude below 2^62 to an
// integer, and leaves that integer in the low bits of the significand.
constexpr long double round_magic = 0x3p62L;
constexpr std::uint64_t round_magic_bits = 0xC000000000000000u;

// Splits a 64-bit significand into two halves of 32 bits (Veltkamp).
constexpr long double splitter = 4294967297.0L;  // 2^32 + 1

// The integer that round_magic left in the significand, modulo 2^64.
std::uint64_t low_bits(long double rounded) {
  std::uint64_t bits;
  std::memcpy(&bits, &rounded, sizeof bits);  // the significand comes first
  return bits - round_magic_bits;
}

// s + e == a + b exactly, |e| <= ulp(s)/2, whatever the sizes of a and b.
void two_sum(long double a, long double b, long double& s, long double& e) {
  s = a + b;
  long double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// p + e == a * b exactly (Dekker).
void two_product(long double a, long double b, long double& p, long double& e) {
  long double sa = a * splitter, sb = b * splitter;
  long double ah = sa - (sa - a), al = a - ah;
  long double bh = sb - (sb - b), bl = b - bh;
  p = a * b;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// 2^m for -16382 <= m <= 16383, built from its bits.
long double pow2(std::int64_t m) {
  struct Extended {
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    std::uint16_t pad[3];
  };
  static_assert(sizeof(Extended) == sizeof(long double));
  return std::bit_cast<long double>(
      Extended{std::uint64_t{1} << 63, static_cast<std::uint16_t>(16383 + m), {0, 0, 0}});
}

// sin(n pi/64 + r + rl) for |r| <= pi/128 (a hair more) and |rl| << |r|.
//
// With A = sin(n pi/64) and B = cos(n pi/64) = sin((n + 32) pi/64) from the
// table, the value is A + A (cos r - 1) + B sin r. The head A.head + B.head * r32
// (r32 the upper 32 bits of r, so the product is exact) is added exactly; as
// |B r| <= |A| / 2 whenever A is not zero, nothing cancels, and the tail is
// below a few thousandths of the result, so its own rounding errors vanish in
// the final rounding.
long double sin_reduced(std::uint64_t n, long double r, long double rl) {
  const Split& a = sin_table[n & 127];
  const Split& b = sin_table[(n + 32) & 127];

  long double u = r * r;
  long double sin_r = r * u * (sin_poly[0] + u * (sin_poly[1] + u * (sin_poly[2] + u * sin_poly[3])));
  long double cos_r = u * (cos_poly[0] + u * (cos_poly[1] + u * (cos_poly[2] + u * cos_poly[3])));

  long double sr = r * splitter;
  long double r32 = sr - (sr - r);
  long double rt = r - r32;

  long double p = b.head * r32;           // exact
  long double s = a.head + p;             // |a.head| >= |p| or a.head == 0:
  long double e = p - (s - a.head);       // s + e == a.head + p exactly
  // The products with the small terms need A and B to 64 bits, not 32.
  long double tail = a.tail + b.head * rt + b.tail * r + (b.head + b.tail) * (rl + sin_r) + (a.head + a.tail) * cos_r;
  return s + (e + tail);
}

// y = n pi/64 + r + rl, with |r| <= pi/128 (a hair more), rl the tail of r.
//
// Below 2^15, n < 2^20 and Cody-Waite with pi/64 in three parts does it: the
// first two parts have 44 bits, so their products with n are exact, and
// y - n * part1 is exact because both are multiples of 2^-58 and their
// difference is below 2^-5. The reduced argument is then good to about
// 2^-135 absolute, far below the distance of any such double from a multiple
// of pi/2 (about 2^-60).
//
// Beyond, up to 2^53, Payne-Hanek: y = M 2^E exactly, and y * 64/pi modulo 128
// is taken from the integer product of M with 256 bits of 2/pi; the higher
// bits of 2/pi only add multiples of 128 and the lower ones less than 2^-198.
std::uint64_t reduce(double y, long double& r, long double& rl) {
  if (std::fabs(y) < 32768.0) {
    long double kf = y * inv_pio64 + round_magic;
    long double k = kf - round_magic;
    long double r1 = y - k * pio64_1;  // exact
    long double e;
    two_sum(r1, -(k * pio64_2), r, e);  // the product is exact
    rl = e - k * pio64_3;
    long double s = r + rl;  // renormalise, r may be small after cancellation
    rl = rl - (s - r);
    r = s;
    return low_bits(kf);
  }

  std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(y));
  std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int e = static_cast<int>(bits >> 52) - 1075;  // |y| = m 2^e, -37 <= e <= 0

  // P = m * W, W = the first 256 bits of 2/pi as an integer; little-endian limbs.
  std::uint64_t p[5];
  unsigned __int128 acc = 0;
  for (int i = 0; i < 4; i++) {
    acc += static_cast<unsigned __int128>(m) * two_over_pi[3 - i];
    p[i] = static_cast<std::uint64_t>(acc);
    acc >>= 64;
  }
  p[4] = static_cast<std::uint64_t>(acc);

  // |y| * 64/pi = P 2^(e + 5 - 256); take the 192 bits X with |y| * 64/pi
  // = X 2^-185 modulo 128: 7 bits of integer and 185 of fraction.
  int shift = 71 - (e + 5);  // 66 .. 103
  auto at = [&](int pos) {
    int w = pos / 64, b = pos % 64;
    return b == 0 ? p[w] : (p[w] >> b) | (p[w + 1] << (64 - b));
  };
  std::uint64_t x0 = at(shift), x1 = at(shift + 64), x2 = at(shift + 128);

  // Round to the nearest integer n: add one half, then the fraction F' lies
  // in [0, 2^185) and stands for F' - 2^184.
  x2 += std::uint64_t{1} << 56;
  std::uint64_t n = x2 >> 57;
  constexpr std::uint64_t half = std::uint64_t{1} << 56;
  long double fa = static_cast<long double>(static_cast<std::int64_t>((x2 & (2 * half - 1)) - half)) * 0x1p-57L;
  long double fb = static_cast<long double>(x1) * 0x1p-121L;
  long double fc = static_cast<long double>(x0) * 0x1p-185L;
  long double f, fl;
  two_sum(fa, fb, f, fl);
  fl += fc;

  // r = f * pi/64, in two parts.
  long double pe;
  two_product(f, pio64_hi, r, pe);
  rl = pe + (f * pio64_lo + fl * pio64_hi);
  long double s = r + rl;
  rl = rl - (s - r);
  r = s;

  if (y < 0) {
    r = -r;
    rl = -rl;
    n = 0 - n;
  }
  return n;
}

}  // namespace

long double exp(double x) {
  if (x >= exp_overflow) return DBL_MAX;
  if (x <= exp_underflow) return 0.0L;
  if (std::isnan(x)) return x;

  // x = k ln2/128 + r, k = 128 m + j, |r| <= ln2/256: |k| <= 2^17, so the
  // product with the 46-bit first part is exact, and so is x - k * part1
  // (both multiples of 2^-61, difference below 2^-8).
  long double kf = x * inv_ln2o128 + round_magic;
  long double k = kf - round_magic;
  std::int64_t n = static_cast<std::int64_t>(low_bits(kf));
  long double r1 = x - k * ln2o128_1;
  long double r, rl;
  two_sum(r1, -(k * ln2o128_2), r, rl);

  // exp(x) = 2^m 2^(j/128) (1 + q), q = exp(r) - 1; the table's head is
  // added last, to a tail below 0.3 % of it.
  long double q = r + (rl + r * r * (exp_poly[0] + r * (exp_poly[1] + r * (exp_poly[2] + r * (exp_poly[3] + r * exp_poly[4])))));
  const Split& t = exp_table[n & 127];
  long double v = t.head + (t.tail + t.head * q);
  return v * pow2(n >> 7);
}

long double sin(double y) {
  if (!(std::fabs(y) < trig_limit)) return std::numeric_limits<long double>::quiet_NaN();
  // sin y rounds to y here (and keeps the sign of zero).
  if (std::fabs(y) < 0x1p-33) return y;
  long double r, rl;
  std::uint64_t n = reduce(y, r, rl);
  return sin_reduced(n, r, rl);
}

long double cos(double y) {
  if (!(std::fabs(y) < trig_limit)) return std::numeric_limits<long double>::quiet_NaN();
  long double r, rl;
  std::uint64_t n = reduce(y, r, rl);
  return sin_reduced(n + 32, r, rl);  // cos y = sin(y + pi/2)
}

namespace clib {

long double exp(double x) {
  if (x >= exp_overflow) return DBL_MAX;
  if (x <= exp_underflow) return 0.0L;
  return ::expl(x);
}

long double sin(double y) {
  if (!(std::fabs(y) < trig_limit)) return std::numeric_limits<long double>::quiet_NaN();
  return ::sinl(y);
}

long double cos(double y) {
  if (!(std::fabs(y) < trig_limit)) return std::numeric_limits<long double>::quiet_NaN();
  return ::cosl(y);
}

}  // namespace clib

}  // namespace maths
