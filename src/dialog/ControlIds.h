// The control IDs of dialog template 102, named once: the template table, the
// windows' exchange and button routing (Qt and Win32), and their tests all use
// these.
// Labels carry none (ID_NONE in ClientTemplate.h).
#pragma once

#include <array>

// --- buttons ---
inline constexpr int IDC_EXIT = 9;
inline constexpr int IDC_RESET = 10;
inline constexpr int IDC_CLEAR = 12;
inline constexpr int IDC_CONNECT = 1009;
inline constexpr int IDC_DISCONNECT = 1010;
inline constexpr int IDC_SEND_GENERAL = 1011;
inline constexpr int IDC_SEND_SETUP = 1012;
inline constexpr int IDC_SEND_TRIGGER = 1013;
inline constexpr int IDC_SEND_HELLO = 1015;
inline constexpr int IDC_SEND_GETRDG = 1016;
inline constexpr int IDC_SEND_SINGLE = 1041;
inline constexpr int IDC_SEND_CNTNS = 1043;
inline constexpr int IDC_SEND_CONV = 1045;
inline constexpr int IDC_SEND_RATE = 1048;
inline constexpr int IDC_SEND_PERID = 1052;

// --- panes ---
inline constexpr int IDC_MESSAGES = 1002;
inline constexpr int IDC_COMMENTS = 1003;
inline constexpr int IDC_COMRESP = 1014;

// --- edit boxes the operator fills in ---
inline constexpr int IDC_PORT = 1000;
inline constexpr int IDC_CMD = 1033;
inline constexpr int IDC_PR1 = 1034;
inline constexpr int IDC_PR2 = 1035;
inline constexpr int IDC_PR3 = 1036;
inline constexpr int IDC_NUMPR = 1037;
inline constexpr int IDC_SETUP_ARG = 1038;
inline constexpr int IDC_GETRDG_ARG = 1039;
inline constexpr int IDC_SINGLE_ARG = 1040;
inline constexpr int IDC_CNTNS_ARG = 1042;
inline constexpr int IDC_CONV_ARG1 = 1044;
inline constexpr int IDC_CONV_ARG2 = 1046;
inline constexpr int IDC_RATE_ARG1 = 1047;
inline constexpr int IDC_RATE_ARG2 = 1049;
inline constexpr int IDC_PERIOD_ARG2 = 1053;
inline constexpr int IDC_PERIOD_ARG1 = 1054;

// --- the reading box of each channel; the template numbered them out of
// channel order (channels 3 and 11 come after 7 and 15) ---
inline constexpr int IDC_READ0 = 1017;
inline constexpr int IDC_READ1 = 1018;
inline constexpr int IDC_READ2 = 1019;
inline constexpr int IDC_READ3 = 1024;
inline constexpr int IDC_READ4 = 1020;
inline constexpr int IDC_READ5 = 1021;
inline constexpr int IDC_READ6 = 1022;
inline constexpr int IDC_READ7 = 1023;
inline constexpr int IDC_READ8 = 1025;
inline constexpr int IDC_READ9 = 1026;
inline constexpr int IDC_READ10 = 1027;
inline constexpr int IDC_READ11 = 1032;
inline constexpr int IDC_READ12 = 1028;
inline constexpr int IDC_READ13 = 1029;
inline constexpr int IDC_READ14 = 1030;
inline constexpr int IDC_READ15 = 1031;

// --- the deviation box of each channel ---
inline constexpr int IDC_STDEV0 = 1050;
inline constexpr int IDC_STDEV1 = 1051;
inline constexpr int IDC_STDEV2 = 1055;
inline constexpr int IDC_STDEV3 = 1056;
inline constexpr int IDC_STDEV4 = 1057;
inline constexpr int IDC_STDEV5 = 1058;
inline constexpr int IDC_STDEV6 = 1059;
inline constexpr int IDC_STDEV7 = 1060;
inline constexpr int IDC_STDEV8 = 1061;
inline constexpr int IDC_STDEV9 = 1062;
inline constexpr int IDC_STDEV10 = 1063;
inline constexpr int IDC_STDEV11 = 1064;
inline constexpr int IDC_STDEV12 = 1065;
inline constexpr int IDC_STDEV13 = 1066;
inline constexpr int IDC_STDEV14 = 1067;
inline constexpr int IDC_STDEV15 = 1068;

// The reading and deviation boxes of channels 0 to 15, in channel order.
inline constexpr std::array<int, 16> READING_IDS = {
    IDC_READ0, IDC_READ1, IDC_READ2,  IDC_READ3,  IDC_READ4,  IDC_READ5,  IDC_READ6,  IDC_READ7,
    IDC_READ8, IDC_READ9, IDC_READ10, IDC_READ11, IDC_READ12, IDC_READ13, IDC_READ14, IDC_READ15};
inline constexpr std::array<int, 16> DEVIATION_IDS = {
    IDC_STDEV0, IDC_STDEV1, IDC_STDEV2,  IDC_STDEV3,  IDC_STDEV4,  IDC_STDEV5,  IDC_STDEV6,  IDC_STDEV7,
    IDC_STDEV8, IDC_STDEV9, IDC_STDEV10, IDC_STDEV11, IDC_STDEV12, IDC_STDEV13, IDC_STDEV14, IDC_STDEV15};
