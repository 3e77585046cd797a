// Generated from the parameter lists; keep in step with tests/plugin.
#pragma once

#include <array>
#include <string_view>

namespace tw::plugin::data {

// Host short name of each parameter 0..343.
inline constexpr std::array<std::string_view, 344> kShortNames = {{
    "AtTiVca1",      // 0
    "SlTiVca1",      // 1
    "DeTiVca1",      // 2
    "ReTiVca1",      // 3
    "LeSlVca1",      // 4
    "LeSuVca1",      // 5
    "LevVca1",       // 6
    "AmVca1",        // 7
    "AtTiVca2",      // 8
    "SlTiVca2",      // 9
    "DeTiVca2",      // 10
    "ReTiVca2",      // 11
    "LeSlVca2",      // 12
    "LeSuVca2",      // 13
    "LevVca2",       // 14
    "AmVca2",        // 15
    "AtTiEnv1",      // 16
    "DeTiEnv1",      // 17
    "ReTiEnv1",      // 18
    "LeSuEnv1",      // 19
    "AtTiEnv2",      // 20
    "DeTiEnv2",      // 21
    "ReTiEnv2",      // 22
    "LeSuEnv2",      // 23
    "AtTiEnv3",      // 24
    "DeTiEnv3",      // 25
    "ReTiEnv3",      // 26
    "LeSuEnv3",      // 27
    "AtTiEnv4",      // 28
    "DeTiEnv4",      // 29
    "ReTiEnv4",      // 30
    "LeSuEnv4",      // 31
    "AtTiEnv5",      // 32
    "DeTiEnv5",      // 33
    "ReTiEnv5",      // 34
    "LeSuEnv5",      // 35
    "AtTiEnv6",      // 36
    "DeTiEnv6",      // 37
    "ReTiEnv6",      // 38
    "LeSuEnv6",      // 39
    "CutFilt1",      // 40
    "ResFilt1",      // 41
    "LevFilt1",      // 42
    "Fm1Filt1",      // 43
    "Fm2Filt1",      // 44
    "Fm3Filt1",      // 45
    "RmFilt1",       // 46
    "CutFilt2",      // 47
    "ResFilt2",      // 48
    "LevFilt2",      // 49
    "Fm1Filt2",      // 50
    "Fm2Filt2",      // 51
    "Fm3Filt2",      // 52
    "RmFilt2",       // 53
    "CutFilt3",      // 54
    "ResFilt3",      // 55
    "LevFilt3",      // 56
    "Fm1Filt3",      // 57
    "Fm2Filt3",      // 58
    "Fm3Filt3",      // 59
    "RmFilt3",       // 60
    "Width1",        // 61
    "Tune1",         // 62
    "Master1",       // 63
    "Coars1",        // 64
    "Fm1Osc1",       // 65
    "Fm2Osc1",       // 66
    "Fm3Osc1",       // 67
    "Fm4Osc1",       // 68
    "Fm5Osc1",       // 69
    "Pwm1Osc1",      // 70
    "Pwm2Osc1",      // 71
    "Width2",        // 72
    "Tune2",         // 73
    "Master2",       // 74
    "Coars2",        // 75
    "Fm1Osc2",       // 76
    "Fm2Osc2",       // 77
    "Fm3Osc2",       // 78
    "Fm4Osc2",       // 79
    "Fm5Osc2",       // 80
    "Pwm1Osc2",      // 81
    "Pwm2Osc2",      // 82
    "Width3",        // 83
    "Tune3",         // 84
    "Master3",       // 85
    "Coars3",        // 86
    "Fm1Osc3",       // 87
    "Fm2Osc3",       // 88
    "Fm3Osc3",       // 89
    "Fm4Osc3",       // 90
    "Fm5Osc3",       // 91
    "Pwm1Osc3",      // 92
    "Pwm2Osc3",      // 93
    "Width4",        // 94
    "Tune4",         // 95
    "Master4",       // 96
    "Coars4",        // 97
    "Fm1Osc4",       // 98
    "Fm2Osc4",       // 99
    "Fm3Osc4",       // 100
    "Fm4Osc4",       // 101
    "Fm5Osc4",       // 102
    "Pwm1Osc4",      // 103
    "Pwm2Osc4",      // 104
    "Width5",        // 105
    "Tune5",         // 106
    "Master5",       // 107
    "Coars5",        // 108
    "Fm1Osc5",       // 109
    "Fm2Osc5",       // 110
    "Fm3Osc5",       // 111
    "Fm4Osc5",       // 112
    "Fm5Osc5",       // 113
    "Pwm1Osc5",      // 114
    "Pwm2Osc5",      // 115
    "Width6",        // 116
    "Tune6",         // 117
    "Master6",       // 118
    "Coars6",        // 119
    "Fm1Osc6",       // 120
    "Fm2Osc6",       // 121
    "Fm3Osc6",       // 122
    "Fm4Osc6",       // 123
    "Fm5Osc6",       // 124
    "Pwm1Osc6",      // 125
    "Pwm2Osc6",      // 126
    "Width7",        // 127
    "Tune7",         // 128
    "Master7",       // 129
    "Coars7",        // 130
    "Fm1Osc7",       // 131
    "Fm2Osc7",       // 132
    "Fm3Osc7",       // 133
    "Fm4Osc7",       // 134
    "Fm5Osc7",       // 135
    "Pwm1Osc7",      // 136
    "Pwm2Osc7",      // 137
    "Width8",        // 138
    "Tune8",         // 139
    "Master8",       // 140
    "Coars8",        // 141
    "Fm1Osc8",       // 142
    "Fm2Osc8",       // 143
    "Fm3Osc8",       // 144
    "Fm4Osc8",       // 145
    "Fm5Osc8",       // 146
    "Pwm1Osc8",      // 147
    "Pwm2Osc8",      // 148
    "Width9",        // 149
    "Tune9",         // 150
    "Master9",       // 151
    "Coars9",        // 152
    "Fm1Osc9",       // 153
    "Fm2Osc9",       // 154
    "Fm3Osc9",       // 155
    "Fm4Osc9",       // 156
    "Fm5Osc9",       // 157
    "Pwm1Osc9",      // 158
    "Pwm2Osc9",      // 159
    "Porta",         // 160
    "PanVca1",       // 161
    "PanVca2",       // 162
    "LevBnd1",       // 163
    "LevBnd2",       // 164
    "LevBnd3",       // 165
    "LevBnd4",       // 166
    "LevBnd5",       // 167
    "LevBnd6",       // 168
    "LevBnd7",       // 169
    "LevBnd8",       // 170
    "LevBnd9",       // 171
    "LevBnd10",      // 172
    "LevBnd11",      // 173
    "LevBnd12",      // 174
    "LevBnd13",      // 175
    "LevBnd14",      // 176
    "ResBnd2",       // 177
    "ResBnd3",       // 178
    "ResBnd4",       // 179
    "ResBnd5",       // 180
    "ResBnd6",       // 181
    "ResBnd7",       // 182
    "ResBnd8",       // 183
    "ResBnd9",       // 184
    "ResBnd10",      // 185
    "ResBnd11",      // 186
    "ResBnd12",      // 187
    "ResBnd13",      // 188
    "LevAllB",       // 189
    "Lev1Vca",       // 190
    "Lev2Vca",       // 191
    "Lev3Vca",       // 192
    "Lev4Vca",       // 193
    "Lev5Vca",       // 194
    "Lev6Vca",       // 195
    "Lev7Vca",       // 196
    "Lev8Vca",       // 197
    "Lev9Vca",       // 198
    "Lev10Vca",      // 199
    "Lev11Vca",      // 200
    "Lev12Vca",      // 201
    "Lev13Vca",      // 202
    "Lev14Vca",      // 203
    "Lev15Vca",      // 204
    "Lev16Vca",      // 205
    "Am1Vca",        // 206
    "Am2Vca",        // 207
    "Am3Vca",        // 208
    "Am4Vca",        // 209
    "Am5Vca",        // 210
    "Am6Vca",        // 211
    "Am7Vca",        // 212
    "Am8Vca",        // 213
    "Am9Vca",        // 214
    "Am10Vca",       // 215
    "Am11Vca",       // 216
    "Am12Vca",       // 217
    "Am13Vca",       // 218
    "Am14Vca",       // 219
    "Am15Vca",       // 220
    "Am16Vca",       // 221
    "CutHigNo",      // 222
    "CutLowNo",      // 223
    "RateLfo1",      // 224
    "WidtLfo1",      // 225
    "DelLfo1",       // 226
    "FadeLfo1",      // 227
    "FmLfo1",        // 228
    "PwmLfo1",       // 229
    "RateLfo2",      // 230
    "WidtLfo2",      // 231
    "DelLfo2",       // 232
    "FadeLfo2",      // 233
    "FmLfo2",        // 234
    "PwmLfo2",       // 235
    "RateLfoS",      // 236
    "Glide1S",       // 237
    "Glide2S",       // 238
    "Glide3S",       // 239
    "Glide4S",       // 240
    "SustainS",      // 241
    "FmRateS",       // 242
    "PitchBnd",      // 243
    "WheelMod",      // 244
    "Pad1X",         // 245
    "Pad1Y",         // 246
    "Pad2X",         // 247
    "Pad2Y",         // 248
    "Seq1Pas1",      // 249
    "Seq2Pas1",      // 250
    "Seq3Pas1",      // 251
    "Seq1Pas2",      // 252
    "Seq2Pas2",      // 253
    "Seq3Pas2",      // 254
    "Seq1Pas3",      // 255
    "Seq2Pas3",      // 256
    "Seq3Pas3",      // 257
    "Seq1Pas4",      // 258
    "Seq2Pas4",      // 259
    "Seq3Pas4",      // 260
    "Seq1Pas5",      // 261
    "Seq2Pas5",      // 262
    "Seq3Pas5",      // 263
    "Seq1Pas6",      // 264
    "Seq2Pas6",      // 265
    "Seq3Pas6",      // 266
    "Seq1Pas7",      // 267
    "Seq2Pas7",      // 268
    "Seq3Pas7",      // 269
    "Seq1Pas8",      // 270
    "Seq2Pas8",      // 271
    "Seq3Pas8",      // 272
    "DelTimeL",      // 273
    "DelTimeR",      // 274
    "DelFeedL",      // 275
    "DelFeedR",      // 276
    "DelCrosL",      // 277
    "DelCrosR",      // 278
    "DelDry",        // 279
    "DelWet",        // 280
    "ChoProf",       // 281
    "ChoDelay",      // 282
    "ChoRate",       // 283
    "ChoStRat",      // 284
    "ChoStPro",      // 285
    "ChoDry",        // 286
    "ChoWet",        // 287
    "PhasSwee",      // 288
    "PhasRes",       // 289
    "PhasRate",      // 290
    "PhasWet",       // 291
    "PhasAmnt",      // 292
    "PhasSter",      // 293
    "Follow1Time",   // 294
    "Follow1Thre",   // 295
    "Follow2Time",   // 296
    "Follow2Thre",   // 297
    "Follow3Time",   // 298
    "Follow3Thre",   // 299
    "Follow4Time",   // 300
    "Follow4Thre",   // 301
    "S&H1Rate",      // 302
    "S&H1Glide",     // 303
    "S&H2Rate",      // 304
    "S&H2Glide",     // 305
    "RingModFreq",   // 306
    "RingModDep",    // 307
    "RingModFamt",   // 308
    "RingModDamt",   // 309
    "BodShiftFreq",  // 310
    "BodShiftDepth", // 311
    "BodShiftAmnt1", // 312
    "BodShiftAmnt2", // 313
    "BodShiftAmnt3", // 314
    "VoiceDetune",   // 315
    "FormantVoy",    // 316
    "FormantVM",     // 317
    "Formant1Freq",  // 318
    "Formant1Gain",  // 319
    "Formant1Res",   // 320
    "Formant2Freq",  // 321
    "Formant2Gain",  // 322
    "Formant2Res",   // 323
    "Formant3Freq",  // 324
    "Formant3Gain",  // 325
    "Formant3Res",   // 326
    "Formant4Freq",  // 327
    "Formant4Gain",  // 328
    "Formant4Res",   // 329
    "Formant1FM",    // 330
    "Formant1GM",    // 331
    "Formant1RM",    // 332
    "Formant2FM",    // 333
    "Formant2GM",    // 334
    "Formant2RM",    // 335
    "Formant3FM",    // 336
    "Formant3GM",    // 337
    "Formant3RM",    // 338
    "Formant4FM",    // 339
    "Formant4GM",    // 340
    "Formant4RM",    // 341
    "GenVol",        // 342
    "TunVol",        // 343
}};

// One row of kLongNames. In kShortNames the position in the array is the parameter index, but here
// each row has to carry its own index because the table has gaps: row 239 holds index 239, 240 is
// absent, so row 240 holds 241, and after the gap 245..248 row 244 holds 249. The last row, 432,
// holds 1028. Look a name up by searching on guiIndex, not by subscripting with it. The array size
// is spelled out: a row too many does not compile, while a row too few leaves a trailing {0, ""}
// that breaks the ascending order.
struct LongNameRow {
    // Range 0..1028, so wider than the patch parameters. Up to 798 it is the parameter index
    // itself; from 930 on it is a group id, 930 + 42·bank + control. For example 974 = 930 + 42·1
    // + 2 is control 2 of bank 1, and 1028 = 930 + 42·2 + 14 is control 14 of bank 2. The eight
    // controls listed for bank 0 (932..934 and 940..944) recur 42 and 84 higher, so a row added to
    // or removed from one bank normally has its counterpart in the other two. Values must stay
    // unique and ascending.
    int guiIndex;
    // Views a string literal, so it owns nothing, copies cheaply and stays valid for the whole
    // run. It is no unique key: "Portamento" stands at 160 and 357, and "Select Range" at 933, 975
    // and 1017, so a name cannot be turned back into an index without more context. Spacing is
    // part of the text, as in "Res  Formant1" with its two blanks.
    std::string_view text;
};

// Long names by GUI index, ascending; indexes not listed have none.
inline constexpr std::array<LongNameRow, 433> kLongNames = {{
    {0, "AttackTime Vca1"},
    {1, "SlopeTime Vca1"},
    {2, "DecayTime Vca1"},
    {3, "ReleaseTime Vca1"},
    {4, "SlopeLevel Vca1"},
    {5, "SustainLevel Vca1"},
    {6, "Level Vca1"},
    {7, "Amount AM Vca1"},
    {8, "AttackTime Vca2"},
    {9, "SlopeTime Vca2"},
    {10, "DecayTime Vca2"},
    {11, "ReleaseTime Vca2"},
    {12, "SlopeLevel Vca2"},
    {13, "SustainLevel Vca2"},
    {14, "Level Vca2"},
    {15, "Amount AM Vca2"},
    {16, "AttackTime Env1"},
    {17, "DecayTime Env1"},
    {18, "ReleaseTime Env1"},
    {19, "SustainLevel Env1"},
    {20, "AttackTime Env2"},
    {21, "DecayTime Env2"},
    {22, "ReleaseTime Env2"},
    {23, "SustainLevel Env2"},
    {24, "AttackTime Env3"},
    {25, "DecayTime Env3"},
    {26, "ReleaseTime Env3"},
    {27, "SustainLevel Env3"},
    {28, "AttackTime Env4"},
    {29, "DecayTime Env4"},
    {30, "ReleaseTime Env4"},
    {31, "SustainLevel Env4"},
    {32, "AttackTime Env5"},
    {33, "DecayTime Env5"},
    {34, "ReleaseTime Env5"},
    {35, "SustainLevel Env5"},
    {36, "AttackTime Env6"},
    {37, "DecayTime Env6"},
    {38, "ReleaseTime Env6"},
    {39, "SustainLevel Env6"},
    {40, "CutOff Filter1"},
    {41, "Resonance Filter1"},
    {42, "Gain Filter1"},
    {43, "Amount FM1 Filter1"},
    {44, "Amount FM2 Filter1"},
    {45, "Amount FM3 Filter1"},
    {46, "Amount RM1 Filter1"},
    {47, "CutOff Filter2"},
    {48, "Resonance Filter2"},
    {49, "Gain Filter2"},
    {50, "Amount FM1 Filter2"},
    {51, "Amount FM2 Filter2"},
    {52, "Amount FM3 Filter2"},
    {53, "Amount RM Filter2"},
    {54, "CutOff Filter3"},
    {55, "Resonance Filter3"},
    {56, "Gain Filter3"},
    {57, "Amount FM1 Filter3"},
    {58, "Amount FM2 Filter3"},
    {59, "Amount FM3 Filter3"},
    {60, "Amount RM Filter3"},
    {61, "Width Osc1"},
    {62, "Tune Osc1"},
    {63, "Transpose Osc1-2-3"},
    {64, "Accord Osc1"},
    {65, "Amount FM1 Osc1"},
    {66, "Amount FM2 Osc1"},
    {67, "Amount FM3 Osc1"},
    {68, "Amount FM4 Osc1"},
    {69, "Amount FM5 Osc1"},
    {70, "Amount PWM1 Osc1"},
    {71, "Amount PWM2 Osc1"},
    {72, "Width Osc2"},
    {73, "Tune Osc2"},
    {74, "Frequence Osc2"},
    {75, "Accord Osc2"},
    {76, "Amount FM1 Osc2"},
    {77, "Amount FM2 Osc2"},
    {78, "Amount FM3 Osc2"},
    {79, "Amount FM4 Osc2"},
    {80, "Amount FM5 Osc2"},
    {81, "Amount PWM1 Osc2"},
    {82, "Amount PWM2 Osc2"},
    {83, "Width Osc3"},
    {84, "Tune Osc3"},
    {85, "Frequence Osc3"},
    {86, "Accord Osc3"},
    {87, "Amount FM1 Osc3"},
    {88, "Amount FM2 Osc3"},
    {89, "Amount FM3 Osc3"},
    {90, "Amount FM4 Osc3"},
    {91, "Amount FM5 Osc3"},
    {92, "Amount PWM1 Osc3"},
    {93, "Amount PWM2 Osc3"},
    {94, "Width Osc4"},
    {95, "Tune Osc4"},
    {96, "Frequence Osc4"},
    {97, "Accord Osc4"},
    {98, "Amount FM1 Osc4"},
    {99, "Amount FM2 Osc4"},
    {100, "Amount FM3 Osc4"},
    {101, "Amount FM4 Osc4"},
    {102, "Amount FM5 Osc4"},
    {103, "Amount PWM1 Osc4"},
    {104, "Amount PWM2 Osc4"},
    {105, "Width Osc5"},
    {106, "Tune Osc5"},
    {107, "Frequence Osc5"},
    {108, "Accord Osc5"},
    {109, "Amount FM1 Osc5"},
    {110, "Amount FM2 Osc5"},
    {111, "Amount FM3 Osc5"},
    {112, "Amount FM4 Osc5"},
    {113, "Amount FM5 Osc5"},
    {114, "Amount PWM1 Osc5"},
    {115, "Amount PWM2 Osc5"},
    {116, "Width Osc6"},
    {117, "Tune Osc6"},
    {118, "Frequence Osc6"},
    {119, "Accord Osc6"},
    {120, "Amount FM1 Osc6"},
    {121, "Amount FM2 Osc6"},
    {122, "Amount FM3 Osc6"},
    {123, "Amount FM4 Osc6"},
    {124, "Amount FM5 Osc6"},
    {125, "Amount PWM1 Osc6"},
    {126, "Amount PWM2 Osc6"},
    {127, "Width Osc7"},
    {128, "Tune Osc7"},
    {129, "Frequence Osc7"},
    {130, "Accord Osc7"},
    {131, "Amount FM1 Osc7"},
    {132, "Amount FM2 Osc7"},
    {133, "Amount FM3 Osc7"},
    {134, "Amount FM4 Osc7"},
    {135, "Amount FM5 Osc7"},
    {136, "Amount PWM1 Osc7"},
    {137, "Amount PWM2 Osc7"},
    {138, "Width Osc8"},
    {139, "Tune Osc8"},
    {140, "Frequence Osc8"},
    {141, "Accord Osc8"},
    {142, "Amount FM1 Osc8"},
    {143, "Amount FM2 Osc8"},
    {144, "Amount FM3 Osc8"},
    {145, "Amount FM4 Osc8"},
    {146, "Amount FM5 Osc8"},
    {147, "Amount PWM1 Osc8"},
    {148, "Amount PWM2 Osc8"},
    {149, "Width Osc9"},
    {150, "Tune Osc9"},
    {151, "Frequence Osc9"},
    {152, "Accord Osc9"},
    {153, "Amount FM1 Osc9"},
    {154, "Amount FM2 Osc9"},
    {155, "Amount FM3 Osc9"},
    {156, "Amount FM4 Osc9"},
    {157, "Amount FM5 Osc9"},
    {158, "Amount PWM1 Osc9"},
    {159, "Amount PWM2 Osc9"},
    {160, "Portamento"},
    {161, "Panoramic Vca1"},
    {162, "Panoramic Vca2"},
    {163, "Level Band1 FilterBank"},
    {164, "Level Band2 FilterBank"},
    {165, "Level Band3 FilterBank"},
    {166, "Level Band4 FilterBank"},
    {167, "Level Band5 FilterBank"},
    {168, "Level Band6 FilterBank"},
    {169, "Level Band7 FilterBank"},
    {170, "Level Band8 FilterBank"},
    {171, "Level Band9 FilterBank"},
    {172, "Level Band10 FilterBank"},
    {173, "Level Band11 FilterBank"},
    {174, "Level Band12 FilterBank"},
    {175, "Level Band13 FilterBank"},
    {176, "Level Band14 FilterBank"},
    {177, "Quality Band2 FilterBank"},
    {178, "Quality Band3 FilterBank"},
    {179, "Quality Band4 FilterBank"},
    {180, "Quality Band5 FilterBank"},
    {181, "Quality Band6 FilterBank"},
    {182, "Quality Band7 FilterBank"},
    {183, "Quality Band8 FilterBank"},
    {184, "Quality Band9 FilterBank"},
    {185, "Quality Band10 FilterBank"},
    {186, "Quality Band11 FilterBank"},
    {187, "Quality Band12 FilterBank"},
    {188, "Quality Band13 FilterBank"},
    {189, "Volum FilterBank"},
    {190, "Gain Mixer1"},
    {191, "Gain Mixer2"},
    {192, "Gain Mixer3"},
    {193, "Gain Mixer4"},
    {194, "Gain Mixer5"},
    {195, "Gain Mixer6"},
    {196, "Gain Mixer7"},
    {197, "Gain Mixer8"},
    {198, "Gain Mixer9"},
    {199, "Gain Mixer10"},
    {200, "Gain Mixer11"},
    {201, "Gain Mixer12"},
    {202, "Gain Mixer13"},
    {203, "Gain Mixer14"},
    {204, "Gain Mixer15"},
    {205, "Gain Mixer16"},
    {206, "Amount AM Mixer1"},
    {207, "Amount AM Mixer2"},
    {208, "Amount AM Mixer3"},
    {209, "Amount AM Mixer4"},
    {210, "Amount AM Mixer5"},
    {211, "Amount AM Mixer6"},
    {212, "Amount AM Mixer7"},
    {213, "Amount AM Mixer8"},
    {214, "Amount AM Mixer9"},
    {215, "Amount AM Mixer10"},
    {216, "Amount AM Mixer11"},
    {217, "Amount AM Mixer12"},
    {218, "Amount AM Mixer13"},
    {219, "Amount AM Mixer14"},
    {220, "Amount AM Mixer15"},
    {221, "Amount AM Mixer16"},
    {222, "CutOff Noise HighPass"},
    {223, "CutOff Noise LowPass"},
    {224, "Rate Lfo1"},
    {225, "Width Lfo1"},
    {226, "Delay Lfo1"},
    {227, "Fade In Lfo1"},
    {228, "Amount FM Lfo1"},
    {229, "Amount PWM Lfo1"},
    {230, "Rate Lfo2"},
    {231, "Width Lfo2"},
    {232, "Delay Lfo2"},
    {233, "Fade In Lfo2"},
    {234, "Amount FM Lfo2"},
    {235, "Amount PWM Lfo2"},
    {236, "Rate Sequencer"},
    {237, "Glide1 Sequencer"},
    {238, "Glide2 Sequencer"},
    {239, "Glide3 Sequencer"},
    {241, "Sustain Time Sequencer"},
    {242, "Amount FM Sequencer"},
    {243, "Pitch Bend Wheel"},
    {244, "Modulation Wheel"},
    {249, "Out1 Step1 Sequencer"},
    {250, "Out2 Step1 Sequencer"},
    {251, "Out3 Step1 Sequencer"},
    {252, "Out1 Step2 Sequencer"},
    {253, "Out2 Step2 Sequencer"},
    {254, "Out3 Step2 Sequencer"},
    {255, "Out1 Step3 Sequencer"},
    {256, "Out2 Step3 Sequencer"},
    {257, "Out3 Step3 Sequencer"},
    {258, "Out1 Step4 Sequencer"},
    {259, "Out2 Step4 Sequencer"},
    {260, "Out3 Step4 Sequencer"},
    {261, "Out1 Step5 Sequencer"},
    {262, "Out2 Step5 Sequencer"},
    {263, "Out3 Step5 Sequencer"},
    {264, "Out1 Step6 Sequencer"},
    {265, "Out2 Step6 Sequencer"},
    {266, "Out3 Step6 Sequencer"},
    {267, "Out1 Step7 Sequencer"},
    {268, "Out2 Step7 Sequencer"},
    {269, "Out3 Step7 Sequencer"},
    {270, "Out1 Step8 Sequencer"},
    {271, "Out2 Step8 Sequencer"},
    {272, "Out3 Step8 Sequencer"},
    {273, "RateLeft Delay"},
    {274, "RateRight Delay"},
    {275, "FeedBackLeft Delay"},
    {276, "FeedBackRight Delay"},
    {277, "CrossFeedBackLeft Delay"},
    {278, "CrossFeedBackRight Delay"},
    {279, "Dry Level Delay"},
    {280, "Wet Level Delay"},
    {281, "Depth Chorus"},
    {282, "Amount Chorus"},
    {283, "Rate Chorus"},
    {284, "StereoRate Chorus"},
    {285, "StereoWidth Chorus"},
    {286, "Dry Level Chorus/Phaser"},
    {287, "Wet Level Chorus"},
    {288, "Phaser Sweep"},
    {289, "Phaser Resonance"},
    {290, "Phaser Rate"},
    {291, "Wet Level Phaser"},
    {292, "Phaser Amount"},
    {293, "Phaser Stereo"},
    {294, "Time Follower1"},
    {295, "Threshold Follower1"},
    {296, "Time Follower2"},
    {297, "Threshold Follower2"},
    {298, "Time Follower3"},
    {299, "Threshold Follower3"},
    {300, "Time Follower4"},
    {301, "Threshold Follower4"},
    {302, "Rate S&H1"},
    {303, "Glide S&H1"},
    {304, "Rate S&H2"},
    {305, "Glide S&H2"},
    {306, "Rate Ring Mod"},
    {307, "Depth Ring Mod"},
    {308, "Amount FM Ring Mod"},
    {309, "Amount DM Ring Mod"},
    {310, "Frequency BodeShift"},
    {311, "Mixture BodeShift"},
    {312, "Amount FM1 BodeShift"},
    {313, "Amount FM2 BodeShift"},
    {314, "Amount FM3 BodeShift"},
    {315, "Voice Detune"},
    {316, "Vowel FormantFilter"},
    {317, "Amount Vowel FormantFilter"},
    {318, "Freq Formant1"},
    {319, "Gain Formant1"},
    {320, "Res  Formant1"},
    {321, "Freq Formant2"},
    {322, "Gain Formant2"},
    {323, "Res  Formant2"},
    {324, "Freq Formant3"},
    {325, "Gain Formant3"},
    {326, "Res  Formant3"},
    {327, "Freq Formant4"},
    {328, "Gain Formant4"},
    {329, "Res  Formant4"},
    {330, "Amount FM Formant1"},
    {331, "Amount GM Formant1"},
    {332, "Amount RM Formant1"},
    {333, "Amount FM Formant2"},
    {334, "Amount GM Formant2"},
    {335, "Amount RM Formant2"},
    {336, "Amount FM Formant3"},
    {337, "Amount GM Formant3"},
    {338, "Amount RM Formant3"},
    {339, "Amount FM Formant4"},
    {340, "Amount GM Formant4"},
    {341, "Amount RM Formant4"},
    {342, "General Volume"},
    {343, "General Tune"},
    {344, "Osc. Coarse Bender"},
    {345, "Filter. Coarse Bender"},
    {346, "Chorus Vca1"},
    {347, "Chorus Vca2"},
    {348, "Chorus Type"},
    {349, "Phaser Type"},
    {350, "Delay Vca1"},
    {351, "Delay Vca2"},
    {352, "FilterBank Vca1"},
    {353, "FilterBank Vca2"},
    {354, "Vca1 Soft Clip"},
    {355, "Vca2 Soft Clip"},
    {356, "A440"},
    {357, "Portamento"},
    {358, "Sequencer On"},
    {359, "Sequencer Off"},
    {360, "Next Step1 Sequencer"},
    {361, "Next Step2 Sequencer"},
    {362, "Next Step3 Sequencer"},
    {363, "Next Step4 Sequencer"},
    {364, "Next Step5 Sequencer"},
    {365, "Next Step6 Sequencer"},
    {366, "Next Step7 Sequencer"},
    {367, "Next Step8 Sequencer"},
    {368, "Sequencer Raw 1"},
    {369, "Sequencer Raw 2"},
    {370, "Sequencer Raw 3"},
    {371, "Sequencer Step 1"},
    {372, "Sequencer Step 2"},
    {373, "Sequencer Step 3"},
    {374, "Sequencer Step 4"},
    {375, "Sequencer Step 5"},
    {376, "Sequencer Step 6"},
    {377, "Sequencer Step 7"},
    {378, "Sequencer Step 8"},
    {379, "S&H 1 trigg out"},
    {380, "S&H 2 trigg out"},
    {381, "Playing Mode"},
    {382, "Legato On"},
    {383, "Retrigg On"},
    {384, "Delay Tempo Sync. On"},
    {385, "Lfo1 Tempo Sync. On"},
    {386, "Lfo2 Tempo Sync. On"},
    {387, "Sequencer Forward/Backward"},
    {388, "Sequencer Tempo Sync. On"},
    {389, "Range BodeShift"},
    {390, "Ring Mod. HiQ"},
    {432, "Type Filter1"},
    {437, "Type Filter2"},
    {442, "Type Filter3"},
    {451, "Keyb. Follow1"},
    {458, "Keyb. Follow2"},
    {465, "Keyb. Follow3"},
    {472, "Keyb. Follow4"},
    {480, "Transpose Osc1"},
    {485, "Transpose Osc2"},
    {490, "Transpose Osc3"},
    {495, "Transpose Osc4"},
    {500, "Transpose Osc5"},
    {505, "Transpose Osc6"},
    {510, "Transpose Osc7"},
    {515, "Transpose Osc8"},
    {520, "Transpose Osc9"},
    {707, "Trigg Delai Time1"},
    {708, "Trigg Delai Time2"},
    {709, "Trigg Delai Mode"},
    {758, "Range Follower1"},
    {759, "Range Follower2"},
    {760, "Range Follower3"},
    {761, "Range Follower4"},
    {932, "Range Osc1-2-3"},
    {933, "Select Range"},
    {934, "Width Osc1-2-3"},
    {940, "Amount FM1 Osc1-2-3"},
    {941, "Amount FM2 Osc1-2-3"},
    {942, "Amount FM3 Osc1-2-3"},
    {943, "Amount PWM1 Osc1-2-3"},
    {944, "Amount PWM2 Osc1-2-3"},
    {974, "Range Osc4-5-6"},
    {975, "Select Range"},
    {976, "Width Osc4-5-6"},
    {982, "Amount FM1 Osc4-5-6"},
    {983, "Amount FM2 Osc4-5-6"},
    {984, "Amount FM3 Osc4-5-6"},
    {985, "Amount PWM1 Osc4-5-6"},
    {986, "Amount PWM2 Osc4-5-6"},
    {1016, "Range Osc7-8-9"},
    {1017, "Select Range"},
    {1018, "Width Osc7-8-9"},
    {1024, "Amount FM1 Osc7-8-9"},
    {1025, "Amount FM2 Osc7-8-9"},
    {1026, "Amount FM3 Osc7-8-9"},
    {1027, "Amount PWM1 Osc7-8-9"},
    {1028, "Amount PWM2 Osc7-8-9"},
}};

} // namespace tw::plugin::data
