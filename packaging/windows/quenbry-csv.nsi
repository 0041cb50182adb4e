; The Windows installer of 毎秒データCSVファイル化機能: a 64-bit, per-machine install.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0 -DPROGRAMS=<programs.nsh> -DOUTFILE=<setup.exe> \
;            packaging/windows/quenbry-csv.nsi
; (scripts/build-installer.sh does this after the cross-build: PROGRAMS lists, as
; `!insertmacro ${QUENBRY_EACH} <name> <file>` lines in a macro QUENBRY_PROGRAMS, every file that the build's
; install step put into one folder: quenbry-csv.exe, rsh.exe, quenbry-start.exe, ...)
;
; What it leaves on the PC:
;   $PROGRAMFILES64\Quenbry            the programs and uninstall.exe
;   Start menu (all users)             毎秒データCSVファイル化機能: quenbry-start.exe, which makes the
;                                      user's own working folder Documents\Quenbry (Quenbry.ini, a
;                                      commented sample, csv\, log\) on the first start and starts
;                                      quenbry-csv.exe in it, since the program reads .\Quenbry.ini
;   HKLM ...\Uninstall\quenbry-csv     the entry in Apps / Programs and Features
; The uninstaller removes the program, the shortcut and the entry, and never a working folder: it
; holds the operator's settings and CSVs.
; Neither replaces nor removes a program that is running (a running .exe cannot be written): asked
; to close it interactively, they exit with code 2 and change nothing when silent (/S).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!ifndef VERSION | PROGRAMS | OUTFILE
  !error "define VERSION, PROGRAMS and OUTFILE with /D (scripts/build-installer.sh)"
!endif
!ifndef VERSION4
  !define VERSION4 "${VERSION}.0.0"
!endif
!include "${PROGRAMS}"

!define PRODUCT_NAME "毎秒データCSVファイル化機能"
!define PUBLISHER "Quenbry"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quenbry-csv"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"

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
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE RefuseWhileRunning
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

LangString FinishText 1041 "スタートメニューの「${PRODUCT_NAME}」で起動すると、ユーザーごとの作業フォルダ ドキュメント\Quenbry ができます。その Quenbry.ini にデータサーバの設定を記入してから、もう一度起動してください。"
LangString Needs64Bit 1041 "${PRODUCT_NAME} は 64 ビット版の Windows が必要です。"
LangString Running 1041 "${PRODUCT_NAME} が実行中です ($INSTDIR\$1)。プログラムを終了してから「再試行」を押してください。"

; $1: the first program in $INSTDIR that cannot be opened for writing, which on Windows means that
; it runs (any user's); "" when none. Only programs that are there count.
!macro QUENBRY_FIND_RUNNING NAME FILE
  ${If} $1 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $1 "${NAME}"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend

; Asks for the programs to be closed until none runs; cancelled, or silent, it ends the setup with
; code 2 before anything has changed.
!macro QUENBRY_REFUSE_WHILE_RUNNING UN
  Function ${UN}RefuseWhileRunning
    ${Do}
      StrCpy $1 ""
      !define QUENBRY_EACH QUENBRY_FIND_RUNNING
      !insertmacro QUENBRY_PROGRAMS
      !undef QUENBRY_EACH
      ${If} $1 == ""
        Return
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
      retry:
    ${Loop}
  FunctionEnd
!macroend
!insertmacro QUENBRY_REFUSE_WHILE_RUNNING ""
!insertmacro QUENBRY_REFUSE_WHILE_RUNNING "un."

Function .onInit
  ; A 32-bit Windows cannot start this setup at all; the check is for a 32-bit process view.
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "$(Needs64Bit)" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; The folder given with /D, or the one installed before: a silent setup goes no further.
  Call RefuseWhileRunning
FunctionEnd

!macro QUENBRY_INSTALL_FILE NAME FILE
  File "/oname=${NAME}" "${FILE}"
!macroend
!macro QUENBRY_DELETE_FILE NAME FILE
  Delete "$INSTDIR\${NAME}"
!macroend

Section "Install"
  SetOutPath "$INSTDIR"
  !define QUENBRY_EACH QUENBRY_INSTALL_FILE
  !insertmacro QUENBRY_PROGRAMS
  !undef QUENBRY_EACH
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The working folder is the user's, made by quenbry-start.exe at the first start from here.
  CreateShortcut "${SHORTCUT}" "$INSTDIR\quenbry-start.exe" "" "$INSTDIR\quenbry-csv.exe" 0 \
      SW_SHOWNORMAL "" "${PRODUCT_NAME}"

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
  Call un.RefuseWhileRunning
FunctionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  !define QUENBRY_EACH QUENBRY_DELETE_FILE
  !insertmacro QUENBRY_PROGRAMS
  !undef QUENBRY_EACH
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: the folder may have been chosen as one that holds other files.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Each user's Documents\Quenbry stays: the operator's Quenbry.ini and CSVs.
SectionEnd
