; The Windows installer of 毎秒データCSVファイル化機能: a 64-bit, per-machine install.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0 -DPROGRAM_EXE=<quenbry-csv.exe> -DRSH_EXE=<rsh.exe> \
;            -DOUTFILE=<setup.exe> packaging/windows/quenbry-csv.nsi
; (scripts/build-installer.sh does this after the cross-build.)
;
; What it leaves on the PC:
;   $PROGRAMFILES64\Quenbry            quenbry-csv.exe, rsh.exe, uninstall.exe
;   Public Documents\Quenbry           the operator's working folder: Quenbry.ini (a commented
;                                      sample on the first install only), csv\, log\
;   Start menu (all users)             毎秒データCSVファイル化機能, started in the working folder,
;                                      since the program reads .\Quenbry.ini
;   HKLM ...\Uninstall\quenbry-csv     the entry in Apps / Programs and Features
; The uninstaller removes the program, the shortcut and the entry, and never the working folder:
; it holds the operator's settings and CSVs.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!ifndef VERSION | PROGRAM_EXE | RSH_EXE | OUTFILE | SAMPLE_INI
  !error "define VERSION, PROGRAM_EXE, RSH_EXE, SAMPLE_INI and OUTFILE with /D (scripts/build-installer.sh)"
!endif
!ifndef VERSION4
  !define VERSION4 "${VERSION}.0.0"
!endif

!define PRODUCT_NAME "毎秒データCSVファイル化機能"
!define PUBLISHER "Quenbry"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quenbry-csv"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; Per machine, so every user of the PC starts the same program with the same settings: the
; working folder is in Public Documents, which every local user may write, rather than in the
; profile of whoever typed the administrator's password.
!define WORK_DIR "$DOCUMENTS\Quenbry"

!include MUI2.nsh
!include x64.nsh
!include FileFunc.nsh
!include LogicLib.nsh

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quenbry"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT_NAME} セットアップ"
VIAddVersionKey /LANG=1041 "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

LangString FinishText 1041 "作業フォルダ $DOCUMENTS\Quenbry の Quenbry.ini にデータサーバの設定を記入してから、スタートメニューの「${PRODUCT_NAME}」で起動してください。"
LangString Needs64Bit 1041 "${PRODUCT_NAME} は 64 ビット版の Windows が必要です。"

Function .onInit
  ; A 32-bit Windows cannot start this setup at all; the check is for a 32-bit process view.
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "$(Needs64Bit)" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=quenbry-csv.exe" "${PROGRAM_EXE}"
  File "/oname=rsh.exe" "${RSH_EXE}"
  File "/oname=quenbry-export.exe" "${EXPORT_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The operator's folder: a reinstall or an update keeps the settings already written there.
  CreateDirectory "${WORK_DIR}"
  CreateDirectory "${WORK_DIR}\csv"
  CreateDirectory "${WORK_DIR}\log"
  ${IfNot} ${FileExists} "${WORK_DIR}\Quenbry.ini"
    File "/oname=${WORK_DIR}\Quenbry.ini" "${SAMPLE_INI}"
  ${EndIf}

  ; CreateShortcut takes the output folder as the shortcut's working folder.
  SetOutPath "${WORK_DIR}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\quenbry-csv.exe" "" "$INSTDIR\quenbry-csv.exe" 0 \
      SW_SHOWNORMAL "" "${PRODUCT_NAME}"
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quenbry-csv.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\quenbry-csv.exe"
  Delete "$INSTDIR\rsh.exe"
  Delete "$INSTDIR\quenbry-export.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: the folder may have been chosen as one that holds other files.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; ${WORK_DIR} stays: the operator's Quenbry.ini and CSVs.
SectionEnd
