; The Windows installer: installs for the current user only, without
; administrator rights, under %LOCALAPPDATA%\Programs\Qihe Splitter, and
; writes an uninstaller that takes back everything it added.
;
; scripts/package-windows compiles it (makensis -INPUTCHARSET UTF8) with:
;   VERSION   the project version, from CMake
;   STAGE     the folder holding qihe-split.exe, README.txt and, when the
;             window is part of the build, qihe-splitter.exe
;   OUTFILE   the installer to write
;   WINDOW    defined when STAGE holds qihe-splitter.exe: only then are the
;             Start-menu entry and the Explorer entries added
;
; What the installer adds (all of it under HKCU or the user's folders):
;   $INSTDIR\qihe-splitter.exe, qihe-split.exe, README.txt, uninstall.exe
;   $SMPROGRAMS\栖禾文件分割.lnk
;   HKCU\Software\Classes\*\shell\QiheSplitter   "用栖禾分割/合并" on every file
;                                       ("Split/merge with Qihe" in English)
;   HKCU\Software\Classes\Applications\qihe-splitter.exe   its "Open with" name
;   HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QiheSplitter
;
; Part folders that the program wrote to $INSTDIR\files are the user's data:
; the uninstaller leaves them, and says so.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION
  !error "makensis needs -DVERSION=... -DSTAGE=... -DOUTFILE=..."
!endif
!ifndef STAGE
  !error "makensis needs -DSTAGE=..."
!endif
!ifndef OUTFILE
  !error "makensis needs -DOUTFILE=..."
!endif

!define PRODUCT "栖禾文件分割"
!define PRODUCT_EN "Qihe Splitter"
!define PUBLISHER "Qihe Splitter maintainers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QiheSplitter"
!define MENU_KEY "Software\Classes\*\shell\QiheSplitter"
!define APP_KEY "Software\Classes\Applications\qihe-splitter.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_EN}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_EN}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_EN} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\qihe-splitter.exe"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; Windows' own language picks between them: Chinese for a Chinese Windows,
; and the first, English, for every other language, as the programs do.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString MenuText ${LANG_SIMPCHINESE} "用栖禾分割/合并"
LangString MenuText ${LANG_ENGLISH} "Split/merge with Qihe"
LangString ShortcutText ${LANG_SIMPCHINESE} "把大文件分割成若干部分，或把各部分合并回原文件"
LangString ShortcutText ${LANG_ENGLISH} "Split a large file into numbered parts and join the parts back"
LangString PartsKept ${LANG_SIMPCHINESE} "分割得到的文件仍保留在 $INSTDIR\files 中，需要时请自行删除。"
LangString PartsKept ${LANG_ENGLISH} "The part files are kept in $INSTDIR\files; delete them yourself when you no longer need them."

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\qihe-split.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\qihe-join.html"
!ifdef WINDOW
  File "${STAGE}\qihe-splitter.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\qihe-splitter.exe" "" \
    "$INSTDIR\qihe-splitter.exe" 0 SW_SHOWNORMAL "" "$(ShortcutText)"
  ; Every file's context menu in Explorer; the file is taken as dropped.
  WriteRegStr HKCU "${MENU_KEY}" "" "$(MenuText)"
  WriteRegStr HKCU "${MENU_KEY}" "Icon" "$INSTDIR\qihe-splitter.exe"
  WriteRegStr HKCU "${MENU_KEY}\command" "" '"$INSTDIR\qihe-splitter.exe" "%1"'
  ; The name "Open with" shows for the program.
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\qihe-splitter.exe" "%1"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qihe-splitter.exe"
!endif

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (${PRODUCT_EN})"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Explorer reads the context menu again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; Only what the installer put here: never the folder as a whole, which may
  ; be one the user chose and filled.
  Delete "$INSTDIR\qihe-splitter.exe"
  Delete "$INSTDIR\qihe-split.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\qihe-join.html"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\files"
  IfFileExists "$INSTDIR\files\*.*" 0 +2
    MessageBox MB_OK|MB_ICONINFORMATION "$(PartsKept)" /SD IDOK
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${MENU_KEY}"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
