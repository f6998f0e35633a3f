/*
 * Names the dialog templates, strings, icons, menu commands and controls that the resource script
 * and the code both refer to. The values themselves carry no meaning beyond matching on both
 * sides.
 */
#pragma once
// Resource and control ids of the window program. Shared by the resource
// script and the C++ code, so only preprocessor definitions.

#define IDD_MAIN 102
// The progress and waiting templates are the two kinds of status window that StatusDialog::Create
// loads.
#define IDD_PROGRESS 141
#define IDD_CRC_WAIT 142
#define IDD_WAITING 143

#define IDS_LOCATE_EMULATOR 101
#define IDS_LOCATE_GOODNES 102
#define IDS_LOCATE_FAMICART 103
// Tooltips of the icon-only buttons.
#define IDS_TIP_ADD 201
#define IDS_TIP_REMOVE 202
#define IDS_TIP_BUILD 203

#define IDI_APP 128
#define IDI_ADD 134
#define IDI_REMOVE 135
#define IDI_BUILD 139

// These two are menu command ids, not resource ids.
#define IDM_LOCATE_EMULATOR 16
#define IDM_LOCATE_DATABASE 32

#define IDC_ROM_LIST 1000
#define IDC_ADD 1002
#define IDC_CPU_HACK_OFF 1007
#define IDC_PPU_HACK 1008
#define IDC_PAL_TIMING 1009
#define IDC_FOLLOW_ADDRESS 1013
#define IDC_AUTONUMBER 1015
#define IDC_FOLLOW_SPRITE 1016
#define IDC_FOLLOW_MEMORY 1017
#define IDC_BUILD 1020
#define IDC_CHOOSE_OUTPUT 1021
#define IDC_OUTPUT_PATH 1022
#define IDC_TITLE 1023
#define IDC_REMOVE 1026
#define IDC_FILE_NAME 1029
#define IDC_USE_SPLASH 1031
#define IDC_SPLASH_PATH 1032
#define IDC_CHOOSE_SPLASH 1033
#define IDC_ENTRY_SIZE 1035
#define IDC_TOTAL_SIZE 1036
#define IDC_FLAG_SMALL 1037
#define IDC_RESTORE_LIST 1039
#define IDC_SORT 1040
#define IDC_TOGGLE_PANEL 1043
#define IDC_MOVE 1047
#define IDC_DOWNLOAD 1049
// The progress template's bar, percentage, sign and work text, which LayoutProgressLine arranges
// at run time.
#define IDC_PROGRESS_BAR 1050
#define IDC_PROGRESS_PERCENT 1051
#define IDC_PROGRESS_SIGN 1052
#define IDC_PROGRESS_LABEL 1053

// The same version twice, as four comma-separated numbers and as text; the two are kept equal by
// hand.
#define ZORBLY_VERSION_WORDS 1, 1, 0, 0
#define ZORBLY_VERSION_TEXT "1.1.0.0"
