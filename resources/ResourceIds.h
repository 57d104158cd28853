/*
 * Names the numbers that tie the dialog and menu templates in Resources.cpp to the code that uses
 * them. Template, menu and string ids are lookup keys, command ids are attached to menu items and
 * keys, and control ids pick a control within a dialog. Control ids are unique only inside their
 * own dialog, so one must be read together with the dialog it came from: 1017 is a button in the
 * main window, the gigs edit in Setup and the name edit in Rename.
 */
#pragma once

// Dialog templates
inline constexpr int IDD_ABOUTBOX = 100;
// A dialog id needs an entry in the map in Resources.cpp; DialogResource throws for an id that is
// not there.
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDD_SETUP = 132;
inline constexpr int IDD_RENAME = 133;

// Menu, strings, icon
inline constexpr int IDR_MAINMENU = 129;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDR_MAINFRAME = 128;

// Menu commands
inline constexpr int ID_OPTIONS_SETUP = 130;
inline constexpr int ID_OPTIONS_ABOUT = 136;
inline constexpr int ID_OPTIONS_COPY_AS_IMAGE = 137;
inline constexpr int ID_OPTIONS_COPY_AS_FOLDER = 138;

// Commands of the main window's keys
inline constexpr int ID_KEY_UPDATE = 32771;
// Del and F2 carry one command each for both lists, so the id alone does not tell which list is
// meant.
inline constexpr int ID_KEY_DELETE = 32772;
inline constexpr int ID_KEY_RENAME = 32773;
inline constexpr int ID_KEY_FIND = 32774;

// Commands of a game's context menu
inline constexpr int ID_GAME_COPY = 32780;
inline constexpr int ID_GAME_RENAME = 32781;
inline constexpr int ID_GAME_DELETE = 32782;
inline constexpr int ID_GAME_LAUNCH = 32783;
inline constexpr int ID_GAME_SHOW = 32784;
inline constexpr int ID_GAME_COPY_OTHER_WAY = 32785;

// System-menu command of the About item
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Main window controls
inline constexpr int IDC_UPDATE = 1000;
inline constexpr int IDC_XBOX_LIST = 1001;
inline constexpr int IDC_LOCAL_LIST = 1002;
inline constexpr int IDC_XBOX_SPACE_BAR = 1003;
inline constexpr int IDC_LOCAL_SPACE_BAR = 1004;
inline constexpr int IDC_FILE_BAR = 1007;
inline constexpr int IDC_GAME_BAR = 1008;
inline constexpr int IDC_DELETE_XBOX = 1011;
inline constexpr int IDC_COPY_TO_XBOX = 1012;
inline constexpr int IDC_COPY_FROM_XBOX = 1013;
// The main template creates this button hidden and without a tab stop.
inline constexpr int IDC_DELETE_LOCAL = 1014;
inline constexpr int IDC_RENAME_XBOX = 1016;
inline constexpr int IDC_RENAME_LOCAL = 1017;
inline constexpr int IDC_XBOX_FREE_TEXT = 1019;
inline constexpr int IDC_LOCAL_FREE_TEXT = 1020;
inline constexpr int IDC_OVERALL_BAR = 1021;
inline constexpr int IDC_SELECTION_TEXT = 1022;
inline constexpr int IDC_FILE_TEXT = 1023;
inline constexpr int IDC_GAME_TEXT = 1024;
inline constexpr int IDC_COUNT_TEXT = 1025;
// Starts disabled in the main template, so it has to be enabled before it can be clicked.
inline constexpr int IDC_CANCEL_JOB = 1026;
inline constexpr int IDC_STATUS_TEXT = 1027;
inline constexpr int IDC_JOB_TEXT = 1028;
inline constexpr int IDC_LOCAL_FILTER = 1029;
inline constexpr int IDC_XBOX_FILTER = 1030;

// Setup dialog controls
inline constexpr int IDC_SETUP_LOCAL_DIRECTORY = 1005;
inline constexpr int IDC_SETUP_XBOX_DIRECTORY = 1006;
inline constexpr int IDC_SETUP_LOGIN_NAME = 1007;
inline constexpr int IDC_SETUP_PASSWORD = 1008;
inline constexpr int IDC_SETUP_BROWSE = 1009;
inline constexpr int IDC_SETUP_XBOX_IP = 1010;
inline constexpr int IDC_SETUP_GIGS = 1017;
inline constexpr int IDC_SETUP_TEST = 1018;
inline constexpr int IDC_SETUP_TEST_RESULT = 1019;
inline constexpr int IDC_SETUP_LAUNCHER = 1030;
inline constexpr int IDC_SETUP_SEND_AS = 1031;
inline constexpr int IDC_SETUP_BOOT_TEXT = 1032;

// Rename dialog
inline constexpr int IDC_RENAME_NEW_NAME = 1017;
