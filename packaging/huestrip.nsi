; The Windows installer: the programs under Program Files for all users, or
; under the user's own programs folder without administrator rights; Start-
; menu entries; "Open with huestrip Studio" for the pictures it reads, beside
; whatever program opens them by default; an uninstaller listed in "Apps"
; that takes all of it away again. scripts/package runs makensis on it with
;   VERSION       the project's version, "0.1"
;   VERSION_QUAD  the same as four numbers, "0.1.0.0"
;   PROGRAMS      the folder of the built .exe files and README.txt
;   ICON          the programs' .ico
;   LICENSE_FILE  the licence text
;   OUTFILE       the installer to write
;   SETUP_PATH    huestrip-setup-path.exe, which adds the folder to PATH and
;                 takes it away again (it travels inside, and is not installed)
; A silent install (/S) is for all users when the account may, otherwise for
; the current user; /CurrentUser and /AllUsers choose. "Add huestrip-cli to
; PATH" is on for one user and off for all users unless /AddToPath=yes or
; /AddToPath=no says otherwise.

Unicode true
; The 64-bit installer, which 64-bit Windows (and Wine) runs as it is.
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT huestrip
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\huestrip"
!define SETTINGS_KEY "Software\huestrip"
!define STUDIO_PROGID "huestrip.Studio.Picture"
!define CLASSES "Software\Classes"

!if /FileExists "${PROGRAMS}\huestrip-studio.exe"
  !define HAVE_STUDIO
!endif

Name "huestrip ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "huestrip ${VERSION}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR huestrip
; Where a mode's earlier install is found, so that the uninstaller knows
; which of the two it removes.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
; Each choice of the mode sets the PATH section's default for it.
!define MULTIUSER_INSTALLMODE_FUNCTION PathDefaultForMode
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!ifdef HAVE_STUDIO
  !define MUI_FINISHPAGE_RUN "$INSTDIR\huestrip-studio.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "Start huestrip Studio"
  !define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShown
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "huestrip"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "huestrip ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "the huestrip authors"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "Copyright (c) 2026 the huestrip authors, MIT licence"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

; The other kind of install (all users for this one's one user, or the
; reverse) is there: its uninstaller's key. Gives "" in $R9 when none is.
!macro OTHER_INSTALL RESULT
  ${If} $MultiUser.InstallMode == CurrentUser
    ReadRegStr ${RESULT} HKLM "${UNINSTALL_KEY}" "UninstallString"
  ${Else}
    ReadRegStr ${RESULT} HKCU "${UNINSTALL_KEY}" "UninstallString"
  ${EndIf}
!macroend

; Which PATH the install and the uninstall change: the user's or the
; machine's, as the mode's.
!macro PATH_SCOPE RESULT
  ${If} $MultiUser.InstallMode == AllUsers
    StrCpy ${RESULT} machine
  ${Else}
    StrCpy ${RESULT} user
  ${EndIf}
!macroend

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; The picture types huestrip Studio offers to open, every extension of the
; loader's table of formats (a unit test compares them): !insertmacro
; FOR_EACH_PICTURE_TYPE MACRO calls MACRO with each extension.
!macro FOR_EACH_PICTURE_TYPE MACRO
  !insertmacro ${MACRO} .png
  !insertmacro ${MACRO} .bmp
  !insertmacro ${MACRO} .dib
  !insertmacro ${MACRO} .jpg
  !insertmacro ${MACRO} .jpeg
  !insertmacro ${MACRO} .jpe
  !insertmacro ${MACRO} .tif
  !insertmacro ${MACRO} .tiff
  !insertmacro ${MACRO} .webp
  !insertmacro ${MACRO} .ico
!macroend

; The extension names the studio's ProgID among those that can open it; its
; default program stays what it was.
!macro OFFER_STUDIO EXTENSION
  WriteRegNone SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids" "${STUDIO_PROGID}"
  WriteRegStr SHCTX "${CLASSES}\Applications\huestrip-studio.exe\SupportedTypes" "${EXTENSION}" ""
!macroend

; The keys of an extension that the offer made go with it; keys that were
; there before, or that other programs use, stay.
!macro WITHDRAW_STUDIO EXTENSION
  DeleteRegValue SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids" "${STUDIO_PROGID}"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\${EXTENSION}"
!macroend

Section "huestrip" SectionPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\huestrip.exe"
  File "${PROGRAMS}\huestrip-cli.exe"
  File "${PROGRAMS}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\huestrip.lnk" "$INSTDIR\huestrip.exe" "" "$INSTDIR\huestrip.exe" 0
  CreateShortcut "$SMPROGRAMS\huestrip README.lnk" "$INSTDIR\README.txt"
  ; A prompt in the user's own folder, with huestrip-cli on its PATH whether
  ; or not the PATH of the system has it. No blank before an "&": cd and
  ; path would keep it.
  CreateShortcut "$SMPROGRAMS\huestrip command prompt.lnk" "$SYSDIR\cmd.exe" \
    '/k title huestrip command prompt& cd /d %USERPROFILE%& path $INSTDIR;%PATH%& huestrip-cli --version' \
    "$SYSDIR\cmd.exe" 0
!ifdef HAVE_STUDIO
  File "${PROGRAMS}\huestrip-studio.exe"
  CreateShortcut "$SMPROGRAMS\huestrip Studio.lnk" "$INSTDIR\huestrip-studio.exe" "" "$INSTDIR\huestrip-studio.exe" 0

  WriteRegStr SHCTX "${CLASSES}\${STUDIO_PROGID}" "" "Picture for huestrip Studio"
  WriteRegStr SHCTX "${CLASSES}\${STUDIO_PROGID}" "FriendlyTypeName" "Picture"
  WriteRegStr SHCTX "${CLASSES}\${STUDIO_PROGID}\DefaultIcon" "" '"$INSTDIR\huestrip-studio.exe",0'
  WriteRegStr SHCTX "${CLASSES}\${STUDIO_PROGID}\shell\open" "FriendlyAppName" "huestrip Studio"
  WriteRegStr SHCTX "${CLASSES}\${STUDIO_PROGID}\shell\open\command" "" '"$INSTDIR\huestrip-studio.exe" "%1"'
  WriteRegStr SHCTX "${CLASSES}\Applications\huestrip-studio.exe" "FriendlyAppName" "huestrip Studio"
  WriteRegStr SHCTX "${CLASSES}\Applications\huestrip-studio.exe\shell\open\command" "" '"$INSTDIR\huestrip-studio.exe" "%1"'
  !insertmacro FOR_EACH_PICTURE_TYPE OFFER_STUDIO
!endif

  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallLocation" "$INSTDIR"

  ; "Apps" lists an install for one user and one for all apart: the one
  ; user's is the one named so.
  StrCpy $0 "huestrip ${VERSION}"
  !insertmacro OTHER_INSTALL $1
  ${If} $1 != ""
    ${If} $MultiUser.InstallMode == CurrentUser
      StrCpy $0 "huestrip ${VERSION} (this user)"
    ${Else}
      WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "huestrip ${VERSION} (this user)"
    ${EndIf}
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" $0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "the huestrip authors"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\huestrip.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SectionPrograms} $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; The shell learns of the new "Open with" entries now, not at the next
  ; log-on.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; PATH is read and written by a program of our own: NSIS strings end at
; 1,024 characters, and a PATH that is longer would be cut off.
Section "Add huestrip-cli to PATH" SectionPath
  InitPluginsDir
  File "/oname=$PLUGINSDIR\huestrip-setup-path.exe" "${SETUP_PATH}"
  !insertmacro PATH_SCOPE $1
  ExecWait '"$PLUGINSDIR\huestrip-setup-path.exe" add $1 "$INSTDIR"' $0
  ; 0: added; 1: it was there already, and the uninstall leaves it.
  ${If} $0 == 0
    WriteRegDWORD SHCTX "${SETTINGS_KEY}" "PathAdded" 1
  ${ElseIf} $0 != 1
    DetailPrint "huestrip-cli could not be added to PATH ($0)"
  ${EndIf}
SectionEnd

LangString DESC_SectionPrograms ${LANG_ENGLISH} "huestrip, huestrip-cli, huestrip Studio and their Start-menu entries."
LangString DESC_SectionPath ${LANG_ENGLISH} "Lets a new command prompt run huestrip-cli from any folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPrograms} $(DESC_SectionPrograms)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} $(DESC_SectionPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Called whenever the mode is chosen: PATH is on for one user, off for all,
; unless the command line says.
Function PathDefaultForMode
  ${If} $MultiUser.InstallMode == CurrentUser
    !insertmacro SelectSection ${SectionPath}
  ${Else}
    !insertmacro UnselectSection ${SectionPath}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AddToPath=" $1
  ${IfNot} ${Errors}
    ${If} $1 == yes
      !insertmacro SelectSection ${SectionPath}
    ${ElseIf} $1 == no
      !insertmacro UnselectSection ${SectionPath}
    ${EndIf}
  ${EndIf}
FunctionEnd

!ifdef HAVE_STUDIO
; An elevated installer would start the studio elevated too, and Windows
; keeps drops from Explorer out of an elevated window: the offer to start
; it is made only when the installer runs with the user's own rights.
Function FinishPageShown
  System::Call 'shell32::IsUserAnAdmin() i .r0'
  ${If} $0 != 0
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd
!endif

Section "Uninstall"
  ; PATH loses exactly the entry the install added, before the program
  ; that takes it away is gone with the settings key.
  ReadRegDWORD $0 SHCTX "${SETTINGS_KEY}" "PathAdded"
  ${If} $0 == 1
    InitPluginsDir
    File "/oname=$PLUGINSDIR\huestrip-setup-path.exe" "${SETUP_PATH}"
    !insertmacro PATH_SCOPE $1
    ExecWait '"$PLUGINSDIR\huestrip-setup-path.exe" remove $1 "$INSTDIR"'
  ${EndIf}

  Delete "$SMPROGRAMS\huestrip.lnk"
  Delete "$SMPROGRAMS\huestrip README.lnk"
  Delete "$SMPROGRAMS\huestrip command prompt.lnk"
  Delete "$SMPROGRAMS\huestrip Studio.lnk"
  Delete "$INSTDIR\huestrip.exe"
  Delete "$INSTDIR\huestrip-cli.exe"
  Delete "$INSTDIR\huestrip-studio.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put there stay, and so does the folder.
  ; The user's own programs folder goes too when this install was what made
  ; it and nothing else is in it.
  RMDir "$INSTDIR"
  ${If} $MultiUser.InstallMode == CurrentUser
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}

  ; The studio's remembered choices, of the user who uninstalls, unless
  ; the other kind of install is still there to use them; other users'
  ; stay in their own profiles.
  !insertmacro OTHER_INSTALL $0
  ${If} $0 == ""
    SetShellVarContext current
    Delete "$APPDATA\huestrip\studio.conf"
    RMDir "$APPDATA\huestrip"
    ${If} $MultiUser.InstallMode == AllUsers
      SetShellVarContext all
    ${EndIf}
  ${EndIf}

  !insertmacro FOR_EACH_PICTURE_TYPE WITHDRAW_STUDIO
  DeleteRegKey SHCTX "${CLASSES}\Applications\huestrip-studio.exe"
  DeleteRegKey SHCTX "${CLASSES}\${STUDIO_PROGID}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
  ; Keys that a first install for one user made around its own, when
  ; nothing else is in them now; the machine's stay as they are.
  ${If} $MultiUser.InstallMode == CurrentUser
    DeleteRegKey /ifempty HKCU "${CLASSES}\Applications"
    DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
