; What the Start menu shortcut starts: the operator's own working folder, then the program in it.
;
;   makensis -INPUTCHARSET UTF8 -DPROGRAM=quenbry-csv.exe -DSAMPLE_INI=<Quenbry.ini.sample> -DICON=<.ico> \
;            -DOUTFILE=<quenbry-start.exe> packaging/windows/quenbry-start.nsi
; (scripts/build-installer.sh does this; the installer puts it beside the program.)
;
; Each user of the PC gets Documents\Quenbry of their own (Quenbry.ini holds the FTP password and
; the command rsh runs on the data server): made on the first start with the commented sample,
; csv\ and log\, and never touched again. It lies in the user's profile, whose folders Windows
; gives to that user (and the system and administrators) alone; the folder inherits that.

Unicode true
Target amd64-unicode
SilentInstall silent
RequestExecutionLevel user
ManifestDPIAware true

!ifndef PROGRAM | SAMPLE_INI | OUTFILE | VERSION4 | ICON
  !error "define PROGRAM, SAMPLE_INI, ICON, VERSION4 and OUTFILE with /D (scripts/build-installer.sh)"
!endif

!define PRODUCT_NAME "毎秒データCSVファイル化機能"

!include LogicLib.nsh
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Japanese.nlf"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
; The program's own icon: in Explorer this is the program too.
Icon "${ICON}"
VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION4}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "Quenbry"

LangString NoFolder 1041 "作業フォルダ $DOCUMENTS\Quenbry を作成できません。"
LangString NoProgram 1041 "${PRODUCT_NAME} ($EXEDIR\${PROGRAM}) を起動できません。"

Section
  SetShellVarContext current
  StrCpy $0 "$DOCUMENTS\Quenbry"
  ClearErrors
  CreateDirectory "$0\csv"
  CreateDirectory "$0\log"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$0\*.*"
    MessageBox MB_OK|MB_ICONSTOP "$(NoFolder)"
    SetErrorLevel 1
    Quit
  ${EndIf}
  ; The operator's settings are never replaced: the sample only where there is none yet.
  ${IfNot} ${FileExists} "$0\Quenbry.ini"
    SetOutPath "$0"
    File "/oname=Quenbry.ini" "${SAMPLE_INI}"
  ${EndIf}
  ; The program reads .\Quenbry.ini: Exec starts it in the output folder.
  SetOutPath "$0"
  ClearErrors
  Exec '"$EXEDIR\${PROGRAM}"'
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(NoProgram)"
    SetErrorLevel 1
  ${EndIf}
SectionEnd
