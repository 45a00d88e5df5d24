; The Windows installer: the programs into Program Files under their
; installed names, the demo club and show beside them, a Start-menu entry
; for the show, and an uninstaller that takes everything away again. The
; installer program of the media (install.exe) is not installed, and PATH
; is left as it is. 64-bit, Unicode: wine64 and today's Windows run it.
;
;   makensis -DVERSION=1.1.0 -DSTAGE=DIR -DOUTFILE=FILE holvane.nsi
; DIR holds bin\holvane-*.exe, demo\club\* and demo\show\*.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Holvane utilities"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Holvane"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Holvane"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Programs"
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /oname=holvane-roster.exe "${STAGE}\bin\holvane-roster.exe"
  File /oname=holvane-slideshow.exe "${STAGE}\bin\holvane-slideshow.exe"
  File /oname=holvane-inx.exe "${STAGE}\bin\holvane-inx.exe"
  File /oname=holvane-club.exe "${STAGE}\bin\holvane-club.exe"
  File /oname=holvane-lpt.exe "${STAGE}\bin\holvane-lpt.exe"
  File "${STAGE}\README.md"
  SetOutPath "$INSTDIR\demo\club"
  File "${STAGE}\demo\club\*.*"
  SetOutPath "$INSTDIR\demo\show"
  File "${STAGE}\demo\show\*.*"

  ; The show runs where its pics.fil is.
  CreateDirectory "$SMPROGRAMS\Holvane"
  SetOutPath "$INSTDIR\demo\show"
  CreateShortCut "$SMPROGRAMS\Holvane\Slideshow (demo show).lnk" "$INSTDIR\holvane-slideshow.exe"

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

; Only what the installer put there goes: a club's own files in the folder
; are the club's, and the folder stays when it holds any.
Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Delete "$SMPROGRAMS\Holvane\Slideshow (demo show).lnk"
  RMDir "$SMPROGRAMS\Holvane"
  Delete "$INSTDIR\holvane-roster.exe"
  Delete "$INSTDIR\holvane-slideshow.exe"
  Delete "$INSTDIR\holvane-inx.exe"
  Delete "$INSTDIR\holvane-club.exe"
  Delete "$INSTDIR\holvane-lpt.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\demo\club\members.dta"
  Delete "$INSTDIR\demo\club\name.inx"
  Delete "$INSTDIR\demo\club\number.inx"
  Delete "$INSTDIR\demo\show\ball.pic"
  Delete "$INSTDIR\demo\show\fairway.pic"
  Delete "$INSTDIR\demo\show\sunset.pic"
  Delete "$INSTDIR\demo\show\testcard.pic"
  Delete "$INSTDIR\demo\show\pics.fil"
  RMDir "$INSTDIR\demo\club"
  RMDir "$INSTDIR\demo\show"
  RMDir "$INSTDIR\demo"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
