; The Windows installer: the programs into Program Files under their
; installed names, the demo club and show beside them, the documentation as
; HTML, Start-menu entries (a command prompt with the programs on its PATH,
; the documentation, the demo show), and, if chosen, the programs' folder on
; the machine's PATH. The installer program of the media (install.exe) is
; not installed. 64-bit, Unicode: wine64 and today's Windows run it.
;
; PATH is changed by the package's helper (setup\holvane-setup-helper.exe),
; never in this script, whose strings are cut at 1,024 characters. The
; uninstaller takes the folder off PATH again only if this setup put it
; there, and removes only the files still as they were installed (the
; helper checks each against the list made with the package): a demo file
; that holds a club's own data now, or any file of the user's, stays.
;
;   makensis -DVERSION=1.1.0 -DSTAGE=DIR -DOUTFILE=FILE holvane.nsi
; DIR holds the files as they are installed: holvane-*.exe, README.md,
; demo\club\*, demo\show\*, doc\*, setup\holvane-setup-helper.exe and
; setup\installed-files.txt.
; Silent: /S; /NOPATH leaves PATH as it is.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Holvane utilities"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Holvane"
!define HELPER "setup\holvane-setup-helper.exe"
!define LIST "setup\installed-files.txt"
!define MENU "$SMPROGRAMS\Holvane"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Holvane"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Programs, demo club and show, documentation" SecPrograms
  SectionIn RO
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}\holvane-roster.exe"
  File "${STAGE}\holvane-slideshow.exe"
  File "${STAGE}\holvane-inx.exe"
  File "${STAGE}\holvane-club.exe"
  File "${STAGE}\holvane-lpt.exe"
  File "${STAGE}\README.md"
!ifdef PDF
  ; The PDF's font, found beside the programs, and the licences.
  File "${STAGE}\DejaVuSansMono.ttf"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}\licences\*.*"
!endif
  SetOutPath "$INSTDIR\doc"
  File /r "${STAGE}\doc\*.*"
  SetOutPath "$INSTDIR\setup"
  File "${STAGE}\${HELPER}"
  File "${STAGE}\${LIST}"
  ; A club may have put its own data in the demo's files: a setup run again
  ; leaves every one that is there as it is.
  SetOverwrite off
  SetOutPath "$INSTDIR\demo\club"
  File "${STAGE}\demo\club\*.*"
  SetOutPath "$INSTDIR\demo\show"
  File "${STAGE}\demo\show\*.*"
  SetOverwrite on

  ; The prompt starts in the user's Documents, where the club's data
  ; belongs (Program Files is not the user's to write), with the programs
  ; on its PATH whether or not the machine's PATH has them.
  CreateDirectory "${MENU}"
  SetOutPath "$INSTDIR"
  CreateShortCut "${MENU}\Holvane command prompt.lnk" "$SYSDIR\cmd.exe" \
    '/k set "PATH=$INSTDIR;%PATH%" & cd /d "%USERPROFILE%\Documents"'
  CreateShortCut "${MENU}\Holvane documentation.lnk" "$INSTDIR\doc\index.html"
  ; The show runs where its pics.fil is.
  SetOutPath "$INSTDIR\demo\show"
  CreateShortCut "${MENU}\Slideshow (demo show).lnk" "$INSTDIR\holvane-slideshow.exe"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Holvane utilities maintainers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Exit 0: added; 3: on PATH already (by the user, or by this setup before,
; whose mark stays); else the helper said why on its output. The mark is
; the entry as added: the uninstaller, started by another name of the
; folder (a short name, another drive letter), takes off that one.
Section "Add the programs' folder to PATH (all users)" SecPath
  SetRegView 64
  nsExec::ExecToLog '"$INSTDIR\${HELPER}" path-add "$INSTDIR"'
  Pop $0
  ${If} $0 == 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "AddedToPath" "$INSTDIR"
  ${ElseIf} $0 != 3
    SetErrorLevel 2
    MessageBox MB_ICONEXCLAMATION|MB_OK "$INSTDIR could not be added to PATH ($0); the Holvane command prompt in the Start menu has it." /SD IDOK
  ${EndIf}
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NOPATH" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecPath}
  ${EndIf}
FunctionEnd

; The helper runs from a copy outside the folder, so that it can remove
; itself with the rest. Nothing is removed when the files cannot be checked.
Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  InitPluginsDir
  ClearErrors
  CopyFiles /SILENT "$INSTDIR\${HELPER}" "$PLUGINSDIR"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP|MB_OK "$INSTDIR\${HELPER} is missing: nothing was removed." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  nsExec::ExecToLog '"$PLUGINSDIR\holvane-setup-helper.exe" remove-unchanged "$INSTDIR" "$INSTDIR\${LIST}"'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP|MB_OK "The installed files could not be checked ($0): nothing was removed." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $1 != ""
    nsExec::ExecToLog '"$PLUGINSDIR\holvane-setup-helper.exe" path-remove "$1"'
    Pop $0
    ${If} $0 != 0
    ${AndIf} $0 != 3
      MessageBox MB_ICONEXCLAMATION|MB_OK "$INSTDIR could not be taken off PATH ($0)." /SD IDOK
      SetErrorLevel 2
    ${EndIf}
  ${EndIf}
  Delete "${MENU}\Holvane command prompt.lnk"
  Delete "${MENU}\Holvane documentation.lnk"
  Delete "${MENU}\Slideshow (demo show).lnk"
  RMDir "${MENU}"
  Delete "$INSTDIR\${LIST}"
  RMDir "$INSTDIR\setup"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    MessageBox MB_ICONINFORMATION|MB_OK "The files you changed or made are left in $INSTDIR." /SD IDOK
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
