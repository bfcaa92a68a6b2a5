// The quick ways to exp, sin and cos (platform/maths.h), inline: for the
// maths library itself, and for the map, which inlines both into one step.
//
// Every step of an orbit costs one exp and one sin and cos of one argument,
// so these are the hottest functions of the program. They are built the
// classical way: an argument reduction that is exact (or nearly so) against a
// small table, short polynomials on the small remainder, and a last addition
// of a large exact head and a small tail, so that the only sizeable error is
// the final rounding to the 64-bit significand. The extended format is slow
// (and has eight registers): it is used only where its precision counts, all
// else is in double.
//
// The constants were computed with tests/tools/maths_constants.py (400-bit
// arithmetic, rounded once); the polynomials are minimax (Remez) fits.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/maths.h"

// The splits and the exact reductions in double need double arithmetic
// rounded to double (SSE2, as on every x86-64), not to the extended format.
static_assert(FLT_EVAL_METHOD == 0, "the maths kernels need doubles evaluated as doubles");

namespace maths::kernel {

// A value carried as head + tail. In the sine table the head has at most 32
// significant bits, so that its product with a 32-bit number is exact; the
// tails need no more than a double's precision. Doubles load much faster than
// extended values, so everything that fits in one is kept in one.
template <typename Head, typename Tail = Head>
struct Split {
  Head head;
  Tail tail;
};

// ---- constants (generated) ----
// pi/64 in three parts: k * part is exact for |k| < 2^20 in the first two.
inline constexpr double pio64_1 = 0xC90FDAA2217p-48;
inline constexpr double pio64_2 = -0xE7B9676733Bp-93;
inline constexpr double pio64_3 = 0x1701B839A25205p-149;
// pi/64 in parts for the reduction in double: 33, 32 and 53 bits, so that
// k * part is exact for |k| < 2^20 in the first two.
inline constexpr double pio64_d1 = 0x6487ED51p-35;
inline constexpr double pio64_d2 = 0x85A308D3p-70;
inline constexpr double pio64_d3 = 0x13198A2E037073p-126;
inline constexpr long double pio64_hi = 0xC90FDAA22168C235p-68L;
inline constexpr long double pio64_lo = -0xECE675D1FC8F8CBBp-134L;
inline constexpr double inv_pio64 = 0x145F306DC9C883p-48;
inline constexpr std::uint64_t two_over_pi[] = {0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041, 0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0, 0x06492EEA09D1921C};
// sin(m pi/64), m = 0..127, as a head of 32 bits and the rest to 53.
inline constexpr Split<double> sin_table[128] = {
    {0.0, 0.0},
    {0x191F65F1p-33, 0x1BB027CDDA85E5p-90},
    {0xC8BD35E1p-35, 0x136857C3B1CE5Bp-89},
    {0x259020DDp-32, 0xE613A22600151p-87},
    {0xC7C5C1E3p-34, 0x134C156C97323p-84},
    {0xF8CFCBD9p-34, 0x15F1AAF48443B9p-91},
    {0x94A03177p-33, -0xA60FA574A368Bp-86},
    {0xAC7CD3ADp-33, 0x163FB9FC2047E5p-87},
    {0xC3EF1535p-33, 0x1D52C5A34C48B1p-87},
    {0xDAE8804Fp-33, 0x15CC02B66C5973p-90},
    {0x3C56BA7p-27, 0x1BD8EC78362475p-88},
    {0x839C3CC9p-32, 0x17FF6CB4BFD797p-88},
    {0x8E39D9CDp-32, 0x73464364BBA4Dp-84},
    {0x987FBFE7p-32, 0x17034E10339D91p-89},
    {0x144CF325p-29, 0x91DD618076A2Dp-85},
    {0x2AFAD269p-30, 0x19D93F4546FB37p-86},
    {0x2D413CCDp-30, -0x18866DEE9A09D9p-90},
    {0xBDAEF913p-32, 0x155F5DBC2B214Dp-86},
    {0xC5E40359p-32, -0x15D17E962F0977p-86},
    {0x3367C09p-26, -0x63C5FA61DC50Dp-84},
    {0x1A9B6629p-29, 0xEA1A3033EC61Dp-85},
    {0xDB941A29p-32, -0x1A4709BC69F325p-87},
    {0x387165E3p-30, 0x17B61A47D3A2A1p-90},
    {0x73B5EBD1p-31, -0x19C46879EDAED7p-88},
    {0x7641AF3Dp-31, -0x1AE573AEA067BFp-86},
    {0x1E212105p-29, -0x12F23680A63B61p-86},
    {0x7A7D055Bp-31, 0xC5BB4BB058F17p-86},
    {0xF853F7DDp-32, -0xDCF28D5A70A47p-85},
    {0x1F6297Dp-25, -0x11469FAA77A357p-86},
    {0x1FA7557Fp-29, 0x114A2D42FAB9AFp-86},
    {0xFEC46D1Fp-32, -0x76D6D30FBEC6Fp-84},
    {0x3FEC43C7p-30, -0x1A4A08715EF0B9p-87},
    {0x1p0, 0.0},
    {0x3FEC43C7p-30, -0x1A4A08715EF0B9p-87},
    {0xFEC46D1Fp-32, -0x76D6D30FBEC6Fp-84},
    {0x1FA7557Fp-29, 0x114A2D42FAB9AFp-86},
    {0x1F6297Dp-25, -0x11469FAA77A357p-86},
    {0xF853F7DDp-32, -0xDCF28D5A70A47p-85},
    {0x7A7D055Bp-31, 0xC5BB4BB058F17p-86},
    {0x1E212105p-29, -0x12F23680A63B61p-86},
    {0x7641AF3Dp-31, -0x1AE573AEA067BFp-86},
    {0x73B5EBD1p-31, -0x19C46879EDAED7p-88},
    {0x387165E3p-30, 0x17B61A47D3A2A1p-90},
    {0xDB941A29p-32, -0x1A4709BC69F325p-87},
    {0x1A9B6629p-29, 0xEA1A3033EC61Dp-85},
    {0x3367C09p-26, -0x63C5FA61DC50Dp-84},
    {0xC5E40359p-32, -0x15D17E962F0977p-86},
    {0xBDAEF913p-32, 0x155F5DBC2B214Dp-86},
    {0x2D413CCDp-30, -0x18866DEE9A09D9p-90},
    {0x2AFAD269p-30, 0x19D93F4546FB37p-86},
    {0x144CF325p-29, 0x91DD618076A2Dp-85},
    {0x987FBFE7p-32, 0x17034E10339D91p-89},
    {0x8E39D9CDp-32, 0x73464364BBA4Dp-84},
    {0x839C3CC9p-32, 0x17FF6CB4BFD797p-88},
    {0x3C56BA7p-27, 0x1BD8EC78362475p-88},
    {0xDAE8804Fp-33, 0x15CC02B66C5973p-90},
    {0xC3EF1535p-33, 0x1D52C5A34C48B1p-87},
    {0xAC7CD3ADp-33, 0x163FB9FC2047E5p-87},
    {0x94A03177p-33, -0xA60FA574A368Bp-86},
    {0xF8CFCBD9p-34, 0x15F1AAF48443B9p-91},
    {0xC7C5C1E3p-34, 0x134C156C97323p-84},
    {0x259020DDp-32, 0xE613A22600151p-87},
    {0xC8BD35E1p-35, 0x136857C3B1CE5Bp-89},
    {0x191F65F1p-33, 0x1BB027CDDA85E5p-90},
    {0.0, 0.0},
    {-0x191F65F1p-33, -0x1BB027CDDA85E5p-90},
    {-0xC8BD35E1p-35, -0x136857C3B1CE5Bp-89},
    {-0x259020DDp-32, -0xE613A22600151p-87},
    {-0xC7C5C1E3p-34, -0x134C156C97323p-84},
    {-0xF8CFCBD9p-34, -0x15F1AAF48443B9p-91},
    {-0x94A03177p-33, 0xA60FA574A368Bp-86},
    {-0xAC7CD3ADp-33, -0x163FB9FC2047E5p-87},
    {-0xC3EF1535p-33, -0x1D52C5A34C48B1p-87},
    {-0xDAE8804Fp-33, -0x15CC02B66C5973p-90},
    {-0x3C56BA7p-27, -0x1BD8EC78362475p-88},
    {-0x839C3CC9p-32, -0x17FF6CB4BFD797p-88},
    {-0x8E39D9CDp-32, -0x73464364BBA4Dp-84},
    {-0x987FBFE7p-32, -0x17034E10339D91p-89},
    {-0x144CF325p-29, -0x91DD618076A2Dp-85},
    {-0x2AFAD269p-30, -0x19D93F4546FB37p-86},
    {-0x2D413CCDp-30, 0x18866DEE9A09D9p-90},
    {-0xBDAEF913p-32, -0x155F5DBC2B214Dp-86},
    {-0xC5E40359p-32, 0x15D17E962F0977p-86},
    {-0x3367C09p-26, 0x63C5FA61DC50Dp-84},
    {-0x1A9B6629p-29, -0xEA1A3033EC61Dp-85},
    {-0xDB941A29p-32, 0x1A4709BC69F325p-87},
    {-0x387165E3p-30, -0x17B61A47D3A2A1p-90},
    {-0x73B5EBD1p-31, 0x19C46879EDAED7p-88},
    {-0x7641AF3Dp-31, 0x1AE573AEA067BFp-86},
    {-0x1E212105p-29, 0x12F23680A63B61p-86},
    {-0x7A7D055Bp-31, -0xC5BB4BB058F17p-86},
    {-0xF853F7DDp-32, 0xDCF28D5A70A47p-85},
    {-0x1F6297Dp-25, 0x11469FAA77A357p-86},
    {-0x1FA7557Fp-29, -0x114A2D42FAB9AFp-86},
    {-0xFEC46D1Fp-32, 0x76D6D30FBEC6Fp-84},
    {-0x3FEC43C7p-30, 0x1A4A08715EF0B9p-87},
    {-0x1p0, 0.0},
    {-0x3FEC43C7p-30, 0x1A4A08715EF0B9p-87},
    {-0xFEC46D1Fp-32, 0x76D6D30FBEC6Fp-84},
    {-0x1FA7557Fp-29, -0x114A2D42FAB9AFp-86},
    {-0x1F6297Dp-25, 0x11469FAA77A357p-86},
    {-0xF853F7DDp-32, 0xDCF28D5A70A47p-85},
    {-0x7A7D055Bp-31, -0xC5BB4BB058F17p-86},
    {-0x1E212105p-29, 0x12F23680A63B61p-86},
    {-0x7641AF3Dp-31, 0x1AE573AEA067BFp-86},
    {-0x73B5EBD1p-31, 0x19C46879EDAED7p-88},
    {-0x387165E3p-30, -0x17B61A47D3A2A1p-90},
    {-0xDB941A29p-32, 0x1A4709BC69F325p-87},
    {-0x1A9B6629p-29, -0xEA1A3033EC61Dp-85},
    {-0x3367C09p-26, 0x63C5FA61DC50Dp-84},
    {-0xC5E40359p-32, 0x15D17E962F0977p-86},
    {-0xBDAEF913p-32, -0x155F5DBC2B214Dp-86},
    {-0x2D413CCDp-30, 0x18866DEE9A09D9p-90},
    {-0x2AFAD269p-30, -0x19D93F4546FB37p-86},
    {-0x144CF325p-29, -0x91DD618076A2Dp-85},
    {-0x987FBFE7p-32, -0x17034E10339D91p-89},
    {-0x8E39D9CDp-32, -0x73464364BBA4Dp-84},
    {-0x839C3CC9p-32, -0x17FF6CB4BFD797p-88},
    {-0x3C56BA7p-27, -0x1BD8EC78362475p-88},
    {-0xDAE8804Fp-33, -0x15CC02B66C5973p-90},
    {-0xC3EF1535p-33, -0x1D52C5A34C48B1p-87},
    {-0xAC7CD3ADp-33, -0x163FB9FC2047E5p-87},
    {-0x94A03177p-33, 0xA60FA574A368Bp-86},
    {-0xF8CFCBD9p-34, -0x15F1AAF48443B9p-91},
    {-0xC7C5C1E3p-34, -0x134C156C97323p-84},
    {-0x259020DDp-32, -0xE613A22600151p-87},
    {-0xC8BD35E1p-35, -0x136857C3B1CE5Bp-89},
    {-0x191F65F1p-33, -0x1BB027CDDA85E5p-90},
};
// sin r = r + r^3 (s0 + s1 r^2 + ...), |r| <= pi/128; error 1.55e-26 relative
inline constexpr long double sin_poly0 = -0xAAAAAAAAAAAAAAABp-66L;
inline constexpr double sin_poly[] = {0x1111111111111p-55, -0x1A01A019FB3A73p-65, 0x5C774C363991Fp-69};
// cos r = 1 + r^2 (c0 + c1 r^2 + ...), |r| <= pi/128; error 1.71e-25
inline constexpr double cos_poly[] = {-0x1p-1, 0x15555555555553p-57, -0x16C16C16B8A051p-62, 0xD00C4A4A7CD57p-67};
// ln2/128 in two parts: k * part is exact for |k| < 2^18 in the first.
inline constexpr double ln2o128_1 = 0xB17217F7D1Dp-51;
inline constexpr double ln2o128_2 = -0x10CA86C3898Dp-100;
// ln2/128 in parts for the reduction in double: k * part is exact for
// |k| < 2^18 in the first two.
inline constexpr double ln2o128_d1 = 0x58B90BFBFp-42;
inline constexpr double ln2o128_d2 = -0x718432A1Bp-78;
inline constexpr double ln2o128_d3 = -0x1C4C67FC0D0951p-135;
inline constexpr double inv_ln2o128 = 0xB8AA3B295C17Fp-44;
// 2^(j/128), j = 0..127, in two parts.
inline constexpr Split<long double, double> exp_table[128] = {
    {0x1p0L, 0.0},
    {0x202C7B53F6666ADBp-61L, 0x1299AB8CDB737Fp-118},
    {0x8164D1F3BC030773p-63L, 0x3DF2B293DE8A7p-114},
    {0x20862BD0DCFF097Bp-61L, -0xC7065DF25B819p-116},
    {0x82CD8698AC2BA1D7p-63L, 0xF8A91D6D19483p-117},
    {0x8383594EEFB6EE37p-63L, -0x1DFE2B13C26C09p-119},
    {0x421D1461D66F2023p-62L, 0xD7C976509FE8Bp-118},
    {0x84F1F656379C1A29p-63L, 0x1E060C584D6B75p-120},
    {0x85AAC367CC487B15p-63L, -0x1D1B5239EF559Fp-118},
    {0x21992456E48FEE81p-61L, -0x123E91DB08E85Dp-118},
    {0x871F61969E8D101p-59L, 0x1D0B93E2BDA955p-118},
    {0x43ED9ABFFB4C6BC9p-62L, -0xDF6E2275EBD9Bp-116},
    {0x88980E8092DA8527p-63L, 0x177E35DB26319Dp-117},
    {0x8955EE03618E5FDDp-63L, -0x1A8A59B652E3A1p-117},
    {0x450A6ABAA4B77ECDp-62L, 0x80CA1D92C3681p-119},
    {0x22B531914B1CA249p-61L, 0xD573DD5613BF9p-120},
    {0x8B95C1E3EA8BD6E7p-63L, -0x8373AF14EB587p-120},
    {0x462BE4E23237A6EFp-62L, -0x11E8CB87B5F46Dp-121},
    {0x468D6FADBF2DD4F3p-62L, -0x12CE12DA5C6F95p-117},
    {0x46EF821011734E6Bp-62L, -0x1C31A977B03941p-117},
    {0x23A90E62D17354Fp-57L, 0xB70051321E0F5p-117},
    {0x23DAA045F9B23971p-61L, 0x19FF61121D1E5p-116},
    {0x240C7710C519AC77p-61L, 0xEEB02950929D1p-116},
    {0x90FA4C8BEEE4B12Bp-63L, -0x1A05ADAD684969p-117},
    {0x48E1E9B9D588E19Bp-62L, 0x7EB6C70572D65p-118},
    {0x24A39C9F654C7E6Bp-61L, 0x155BEF4F4A408Dp-119},
    {0x24D68ACBC4F9BA4Bp-61L, -0x166335F8B136D9p-118},
    {0x4A137F87D58E025Bp-62L, 0x1E2B9E079412Dp-113},
    {0x94F4EFA8FEF70961p-63L, 0x17457D6892A8EFp-118},
    {0x95C3FE86D6CC7FEFp-63L, -0x56E6B1C0D51DFp-118},
    {0x4B4A169B900C2Dp-54L, 0x123AA6DA0EA709p-117},
    {0x4BB2BEA4F8BD5847p-62L, 0xA0F45D523833Bp-116},
    {0x9837F0518DB8A96Fp-63L, 0x8D5A46305C85Fp-116},
    {0x4C85C3F13360C4D5p-62L, -0x18C38F3FDC1E49p-118},
    {0x99E0459320B7FA65p-63L, -0x1BCF7934CB4A03p-119},
    {0x4D5B157E4A7FC325p-62L, 0x188D1D8DCEBCE3p-118},
    {0x9B8D39B9D54E5539p-63L, -0x1755FA17570CFp-113},
    {0x9C6573682EC32C2Dp-63L, 0x9CB0D9BED0C85p-116},
    {0x9D3ED9A72CFFB751p-63L, -0x86DACC3EBC599p-117},
    {0x4F0CB70C4EA3921p-58L, 0xF9145AC79BBAFp-123},
    {0x4F7A993048D088D7p-62L, -0x17DBB83D851181p-117},
    {0x4FE91412B2006E83p-62L, -0x8FE55BE7CD047p-120},
    {0x50582887DCB8A7E1p-62L, 0xC96E3CF6D87EDp-118},
    {0x2863EBB2A1512DB9p-61L, -0x1F778D7DE6627p-113},
    {0xA27043030C496819p-63L, -0x3242FD883F981p-114},
    {0xA3520F68E802BB93p-63L, -0x7685D36EB1341p-115},
    {0x521A8AD704F3404Fp-62L, 0x68EDA418BC0F1p-118},
    {0xA5195786BE9EF339p-63L, 0x1B179E8DF2B0C9p-117},
    {0x52FF6B54D8A89C75p-62L, 0x1CBD7F6217107p-115},
    {0x5372CA67F774358Fp-62L, -0x19221CAC3E676Fp-117},
    {0x53E6C9DA74B29AB5p-62L, -0x184E92CABF1823p-117},
    {0xA8B6D5167B320E09p-63L, -0xD0AD37B27DDE7p-116},
    {0x15342B569D4F81DFp-60L, 0x1507893B0D4C7Fp-117},
    {0xAA8D2652EC907629p-63L, 0xEC6202434CA67p-116},
    {0xAB7A39B5A93ED337p-63L, 0x32C011D93ACFp-110},
    {0xAC6896A4BE3FE929p-63L, 0xBC2B7343BCF2Fp-116},
    {0x56AC1F752150A563p-62L, 0x4980A8C8F59A3p-115},
    {0x57249A29651ADC07p-62L, 0x12C6E05A61A881p-118},
    {0xAF3B78AD690A4375p-63L, -0x20D9EFE3344CBp-115},
    {0x2C0BC372EDB81161p-61L, -0x1214DAB6F23899p-117},
    {0xB123F581D2AC259p-59L, -0x1E0BF205A4B7A9p-117},
    {0xB21A31A66618FE3Bp-63L, 0x1F0E2989DB349Dp-117},
    {0xB311C412A9112489p-63L, 0x1F678A6E3CC529p-118},
    {0xB40AAEA2654B9841p-63L, -0x1D46EC23066C7Dp-119},
    {0x2D413CCCFE779921p-61L, 0x165F626CDD52Bp-113},
    {0x2D8024EA17B57DDBp-61L, -0x25599FFC2C33p-110},
    {0xB6FD91E328D17791p-63L, 0x1C597C37755069p-121},
    {0x2DFEFBF2A329079Fp-61L, 0x1F86D3CF884Fp-110},
    {0xB8FBAF4762FB9EE9p-63L, 0xDC3CBBC2B35B3p-118},
    {0xB9FCD2452C0B9DEBp-63L, -0x1B2D8CBAA773EBp-119},
    {0xBAFF5AB2133E45FBp-63L, 0x1D3546749164E1p-117},
    {0xBC034A7EF2E9FB0Dp-63L, -0x147F5FDE9D3513p-118},
    {0xBD08A39F580C36BFp-63L, -0x577EE04992F05p-115},
    {0x5F07B404C304C9F1p-62L, 0x933445937562Bp-116},
    {0xBF1799B67A731083p-63L, -0x2FD45EA8681E9p-116},
    {0xC0213AA1F0D08DBp-59L, 0x1BCCEC9346A9D5p-117},
    {0x6096266533384A2Bp-62L, 0xF88AFAB34A011p-116},
    {0xC238D2311E3D6673p-63L, -0x1A128D0737ED59p-117},
    {0xC346CCDA24976407p-63L, 0x107642B0945C1Dp-118},
    {0xC4563ECC5334CB33p-63L, -0x67A1906958B15p-115},
    {0xC5672A115506DADDp-63L, 0x1F156864B26EDp-114},
    {0xC67990B5AA245F79p-63L, 0x15439A2C38ABB1p-117},
    {0xC78D74C8ABB9B15Dp-63L, -0x7D8BA38D127FBp-116},
    {0xC8A2D85C8FFE2C45p-63L, 0x30DA34FB5B87p-111},
    {0xC9B9BD866E2F27A3p-63L, -0xFE3C0DABF5DD3p-116},
    {0x6569132F21483BA7p-62L, -0x16F92D4BE0721p-113},
    {0xCBEC14FEF2727C5Dp-63L, -0xB6F8370BA1409p-119},
    {0x6683C5C3281EE6E9p-62L, -0x1DEC8E77319083p-117},
    {0x3389230547E12039p-61L, -0x1DCA7C706A0D39p-119},
    {0xCF4318CF191918C1p-63L, 0x4CA78E64C6E01p-116},
    {0xD06333DAEF2B2595p-63L, -0x1495D1CD532D95p-118},
    {0x68C26FB128B4CD63p-62L, 0x2E3EEE1B55AA9p-117},
    {0x69540EC8F895722Dp-62L, 0x4892395F0F79p-113},
    {0xD3CCF099859AC379p-63L, 0x1BF6562B1E3531p-117},
    {0xD4F35AABCFEDFA1Fp-63L, 0x164877BFE9898Bp-117},
    {0xD61B5DFE9F9BCE07p-63L, -0x11A6573B6680E3p-118},
    {0x35D13F32B5A75ABDp-61L, 0xE69A2EE640B5p-113},
    {0x361C0E531B6CCB21p-61L, 0x42ACDFC6F6CA1p-116},
    {0x6CCE8AE13C57EBDBp-62L, -0x178C2135C1ED45p-123},
    {0x6D65CA379564E639p-62L, -0x77EEEE9B78C39p-116},
    {0xDBFBB797DAF23755p-63L, 0x1EC206AD4F14D5p-118},
    {0x6E96C0C28419261p-58L, 0x19678D5EB68FE5p-117},
    {0x37983D209783A449p-61L, -0x45F0BA4C2F733p-116},
    {0x6FCB096F5C78221p-58L, 0x46B8128C71A25p-115},
    {0xE0CCDEEC2A94E111p-63L, 0x19625412374CCFp-121},
    {0xE2055AFFFE83D369p-63L, -0xB207DF0E7D75Bp-116},
    {0xE33F8972BE8A5A51p-63L, 0x9BFE90795980Fp-119},
    {0xE47B6CA0373DA88Dp-63L, 0x65E24402E2217p-115},
    {0x1CB720DCEF906915p-60L, 0x1E5E8F4A4EDBB1p-119},
    {0x737C2D55770FE711p-62L, 0xF8958FAC51BE5p-116},
    {0x1D072D4A07897B8Dp-60L, 0xF22F21A158E19p-116},
    {0xE97C38406C4F8C57p-63L, -0x1EDC67615DFDA5p-120},
    {0xEAC0C6E7DD24392Fp-63L, -0xBF4A29323E46Bp-117},
    {0x3B01C62D93072F77p-61L, 0x13E74122017E13p-118},
    {0x3B53CC07B6650AE1p-61L, 0x18034B6DA992FFp-117},
    {0xEE990F980DA3025Bp-63L, 0x95DE3C0630A39p-116},
    {0xEFE4B99BDCDAF5CBp-63L, 0x8CAC39ED291B7p-116},
    {0xF13230A7AD094509p-63L, 0xEC3F42F5B4C8Dp-117},
    {0x7940BB9E2CFFD89Dp-62L, -0xBB3FAB19B85C3p-118},
    {0xF3D28FDE3A641A5Bp-63L, -0x16E9AF9B90F315p-117},
    {0x3D495F454921B30Bp-61L, 0x7B9D0C7AED981p-115},
    {0x7B3D20B6399FC237p-62L, -0x1F9DA08D6C6217p-117},
    {0xF7D0DF730AD13BB9p-63L, -0x16F2B6929F0491p-123},
    {0x3E4A566ED7752E9Dp-61L, 0xD2DF86C721A99p-117},
    {0x7D41D96DB915019Dp-62L, 0xF84B762862BBp-112},
    {0xFBDFED6CE5F09C49p-63L, -0x18968031A84D47p-117},
    {0xFD3E0C0CF486C175p-63L, -0x7AC0C5A6CE1F1p-115},
    {0x3FA784571EE3E213p-61L, -0x522DA66A1862Dp-115},
};
// exp r - 1 = r + r^2 (e0 + e1 r + ...), |r| <= ln2/256; error 1.32e-23
inline constexpr double exp_poly[] = {0x1p-1, 0x155555555554DDp-55, 0x155555555554B9p-57, 0x1111114F8A7ADBp-59, 0xB60B6371BDB71p-61};
// ---- end of constants ----

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer,
// and leaves that integer in the low bits of the significand. The nearest
// integer is taken in double arithmetic: it may be off by one where the
// quotient lies within 2^-30 of a half, which only stretches the reduced
// interval by as much (the polynomials are fitted on a slightly wider one).
inline constexpr double round_magic = 0x1.8p52;

struct Rounded {
  double value;       // the integer, as a double
  std::int64_t bits;  // the same integer, as an integer
};

[[gnu::always_inline]] inline Rounded round_to_integer(double v) {
  double r = v + round_magic;
  return {r - round_magic,
          static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(r) - std::bit_cast<std::uint64_t>(round_magic))};
}

// 2^m as a double, for -1022 <= m <= 1023, built from its bits.
[[gnu::always_inline]] inline double pow2(std::int64_t m) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(m + 1023) << 52);
}

// 2^27 + 1: splits a double into halves of 26 and 27 bits (Veltkamp).
inline constexpr double splitter_d = 134217729.0;

// The tables above as the kernels read them, derived once by the compiler.
//
// An extended value is slow to move: a load or a store of the 80-bit format
// takes the x87 unit many cycles, against one for a double. So the extended
// values of the tables, and the products that depend on the table entry
// alone, are kept as two doubles whose sum in the extended format is the
// value exactly (the low double holds the 11 bits that the high one lacks),
// and the kernels add the two where they need the value.
inline constexpr Split<double> exact_split(long double v) {
  double high = static_cast<double>(v);
  return {high, static_cast<double>(v - high)};
}

inline constexpr bool is_exact(Split<double> s, long double v) {
  return static_cast<long double>(s.head) + s.tail == v;
}

// 2^(j/128): exp_table with its head split so, one entry to 32 bytes.
struct ExpEntry {
  Split<double> head;
  double tail;
  double unused;
};

inline constexpr struct ExpEntries {
  alignas(64) ExpEntry entry[128];
} exp_entries = [] {
  ExpEntries t{};
  for (int j = 0; j < 128; j++) t.entry[j] = {exact_split(exp_table[j].head), exp_table[j].tail, 0.0};
  return t;
}();

// Each entry of sin_table, A = sin(m pi/64), with what sin and cos need of it
// beyond head and tail: A in double (head + tail rounded once), A in the
// extended format (the same sum rounded to 64 bits), and its product with
// the sine polynomial's first coefficient in the extended format, both
// split as above; one entry to 64 bytes. The values are those that the
// operations give at run time, as the compiler rounds each to the format of
// its type.
struct SinEntry {
  double head, tail;
  double whole;      // head + tail in double
  Split<double> x;   // head + tail in the extended format
  Split<double> xs;  // that times sin_poly0, in the extended format
  double unused;
};

inline constexpr struct SinEntries {
  alignas(64) SinEntry entry[128];
} sin_entries = [] {
  SinEntries t{};
  for (int m = 0; m < 128; m++) {
    const Split<double>& a = sin_table[m];
    long double x = static_cast<long double>(a.head) + a.tail;
    t.entry[m] = {a.head, a.tail, a.head + a.tail, exact_split(x), exact_split(x * sin_poly0), 0.0};
  }
  return t;
}();

inline constexpr bool tables_split_exactly = [] {
  for (int j = 0; j < 128; j++)
    if (!is_exact(exp_entries.entry[j].head, exp_table[j].head)) return false;
  for (int m = 0; m < 128; m++) {
    long double x = static_cast<long double>(sin_table[m].head) + sin_table[m].tail;
    if (!is_exact(sin_entries.entry[m].x, x) || !is_exact(sin_entries.entry[m].xs, x * sin_poly0)) return false;
  }
  return true;
}();
static_assert(tables_split_exactly, "a split of the tables lost a bit");

// sin y + i cos y the careful way (maths.cpp), for the arguments that the
// quick way leaves.
[[gnu::const]] __complex__ long double sin_cos_careful(double y);

// exp(x) = 2^m 2^(j/128) exp(r), x = k ln2/128 + r, k = 128 m + j,
// |r| <= ln2/256.
//
// The reduction is in double: |k| < 2^18, so k times each of the first two
// parts of ln2/128 is exact, and so is x - k * part1 (both multiples of
// ulp(x), the difference below 2^-8). r = rh + rl to about 2^-104: the
// error of rh = r1 - k * part2 is exact (Fast2Sum; where |r1| is the smaller,
// the difference itself is exact, as both are multiples of 2^-78 and it is
// below 2^-25).
//
// exp(r) - 1 = q = rh + rh^2/2 + (rl + rh rl + rh^3 (e1 + e2 rh + ...)):
// only rh^2/2 needs the extended format, as the terms in brackets are below
// 2^-27 and double leaves them an error below 2^-80. The table's head is
// added last, to a tail below 0.3 % of it.
// exp at and beyond its limits, and of a NaN.
[[gnu::cold, gnu::noinline]] inline long double exp_limits(double x) {
  if (x >= exp_overflow) return DBL_MAX;
  if (x <= exp_underflow) return 0.0L;
  return x;
}

[[gnu::always_inline]] inline long double exp(double x) {
  if (!(x > exp_underflow && x < exp_overflow)) [[unlikely]]
    return exp_limits(x);

  Rounded n = round_to_integer(x * inv_ln2o128);
  double k = n.value;
  double r1 = x - k * ln2o128_d1;  // exact
  double p2 = k * ln2o128_d2;      // exact
  double rh = r1 - p2;
  double rl = ((r1 - rh) - p2) - k * ln2o128_d3;

  double r2 = rh * rh;
  double small = rl + rh * rl + rh * r2 * ((exp_poly[1] + rh * exp_poly[2]) + r2 * (exp_poly[3] + rh * exp_poly[4]));
  long double q = rh + (static_cast<long double>(rh * 0.5) * rh + small);  // rh/2 exact, its product in extended

  const ExpEntry& t = exp_entries.entry[n.bits & 127];
  long double head = static_cast<long double>(t.head.head) + t.head.tail;  // exact
  long double v = head + (t.tail + head * q);
  std::int64_t m = n.bits >> 7;  // -1022 .. 1024
  if (m > 1023) [[unlikely]] {
    v *= 2;
    m--;
  }
  return v * pow2(m);
}

// sin y + i cos y for the arguments from 2^15 on, and NaN.
[[gnu::cold, gnu::noinline]] inline __complex__ long double sin_cos_far(double y) {
  __complex__ long double v;
  if (!(std::fabs(y) < trig_limit)) {
    __real__ v = std::numeric_limits<long double>::quiet_NaN();
    __imag__ v = std::numeric_limits<long double>::quiet_NaN();
    return v;
  }
  return sin_cos_careful(y);
}

// sin y and cos y, from y = n pi/64 + r, |r| <= pi/128 (a hair more).
//
// Below 2^15 the reduction is in double: |n| < 2^20, so n times each of the
// first two parts of pi/64 is exact, and so is y - n * part1 (both multiples
// of ulp(y), the difference below 2^-5). r = rh + rl to about 2^-104, as for
// exp (the multiples here are of 2^-70, the difference below 2^-17).
//
// With A = sin(n pi/64), B = cos(n pi/64) from the table (heads of 32 bits),
// rh = r26 + rt (Veltkamp, r26 of 26 bits):
//   sin y = A + B r + A (cos r - 1) + B (sin r - r)
//         = [A.head + B.head r26]                       exact sum of two
//         + [-A rh^2/2 + B s0 rh^3]                      extended
//         + [A.tail + B.head (rt + rl) + B.tail r - A rh rl
//            + A (cos r - 1 + r^2/2) + B (sin r - r - s0 r^3)]   double
// and cos y the same with B in the place of A and -A in the place of B. The
// products of the exact sum fit in 58 bits, and |A.head| >= |B.head r26|
// unless A is 0, so the sum and its error are exact. The extended terms are
// below 2^-11 of the result, and the double ones below 2^-26, so that both
// formats leave errors far below the final rounding.
//
// Where A (or B, for cos) is 0 and r is tiny, the result is r itself, and
// 2^-104 in r is too coarse: the arguments within 2^-31 of a nonzero
// multiple of pi/2, and the ones from 2^15 on, take the careful way. (Below
// pi/128, r is y itself, exactly.)
//
// The extended values are few at a time (the x87 unit has eight registers,
// and one more would go to memory and back in the slow 80-bit format): sin
// is finished before cos is begun, and each takes its entry's values from
// the table where it needs them.
[[gnu::always_inline]] inline __complex__ long double sin_cos(double y) {
  __complex__ long double v;
  double ay = std::fabs(y);
  if (!(ay >= 0x1p-33 && ay < 32768.0)) [[unlikely]] {
    // sin y rounds to y here (and keeps the sign of zero), cos y to 1.
    if (ay < 0x1p-33) {
      __real__ v = y;
      __imag__ v = 1.0L;
      return v;
    }
    return sin_cos_far(y);
  }

  Rounded n = round_to_integer(y * inv_pio64);
  double k = n.value;
  double r1 = y - k * pio64_d1;  // exact
  double p2 = k * pio64_d2;      // exact
  double rh = r1 - p2;
  double rl = ((r1 - rh) - p2) - k * pio64_d3;
  if ((n.bits & 31) == 0 && k != 0 && std::fabs(rh) < 0x1p-31) [[unlikely]]
    return sin_cos_careful(y);

  const SinEntry& a = sin_entries.entry[n.bits & 127];
  const SinEntry& b = sin_entries.entry[(n.bits + 32) & 127];

  // The double terms.
  double c = rh * splitter_d;
  double r26 = c - (c - rh);
  double rt = (rh - r26) + rl;
  double u = rh * rh;
  double u2 = u * u;
  double cos_rest = u2 * ((cos_poly[1] + u * cos_poly[2]) + u2 * cos_poly[3]);
  double sin_rest = rh * u2 * ((sin_poly[0] + u * sin_poly[1]) + u2 * sin_poly[2]) +
                    3.0 * static_cast<double>(sin_poly0) * u * rl;
  double ad = a.whole, bd = b.whole;
  double cross = rh * rl;
  double sin_small = a.tail + b.head * rt + b.tail * rh + ad * (cos_rest - cross) + bd * sin_rest;
  double cos_small = b.tail - a.head * rt - a.tail * rh + bd * (cos_rest - cross) - ad * sin_rest;

  // The extended terms: rh^2/2 and rh^3, shared.
  long double rx = rh;
  long double ux = rx * rx;
  long double hu = ux * 0.5L;
  long double r3 = ux * rx;
  long double r26x = r26;

  // sin: the exact head, then the rest.
  long double ps = b.head * r26x;
  long double ss = a.head + ps;
  long double es = ps - (ss - a.head);
  long double ax = static_cast<long double>(a.x.head) + a.x.tail;
  long double bs = static_cast<long double>(b.xs.head) + b.xs.tail;
  __real__ v = ss + (((es + sin_small) - ax * hu) + bs * r3);

  // cos the same way.
  long double pc = -(a.head * r26x);
  long double sc = b.head + pc;
  long double ec = pc - (sc - b.head);
  long double bx = static_cast<long double>(b.x.head) + b.x.tail;
  long double as = static_cast<long double>(a.xs.head) + a.xs.tail;
  __imag__ v = sc + (((ec + cos_small) - bx * hu) - as * r3);
  return v;
}

}  // namespace maths::kernel
