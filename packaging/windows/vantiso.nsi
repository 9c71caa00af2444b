; The setup program for one machine: vantiso-setup-<version>.exe. Built by scripts/package-windows.sh,
; which runs makensis /NOCD in the folder holding the stripped programs, the CRLF README, the
; portal's files (docs\, examples\), vantiso-acoes.dll and vantiso.ico, and defines VERSAO (x.y.z)
; and SAIDA (the setup's path).
; Silent: vantiso-setup-<version>.exe /S; the uninstaller's /S (QuietUninstallString) likewise.
; Settings for every user of the machine, written into %ProgramData%\Vantiso\vantiso.ini:
;   vantiso-setup-<version>.exe /S /DOMINIO_PERMITIDO=portal.exemplo.com.br /USUARIO_BANCO=LEITOR
;     /SENHA_BANCO=... (also /ENDERECO_PORTAL= /SOMENTE_LOCAL= /LIMITE_RESPOSTA_MB=
;     /CONEXOES_POR_BANCO= /SENHA_HASH_LOG= /ARQUIVO_LOG=)
; An upgrade changes only the ones given again; the first install adds SOMENTE_LOCAL=1 unless given
; /SOMENTE_LOCAL=0. The uninstaller's /REMOVER_CONFIGURACAO=1 removes the file. No value is
; printed.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantiso"
; The MSI's UpgradeCode (vantiso.wxs): both packages install into the same folder, one at a time.
!define CODIGO_MSI "{F710FBA5-4229-4DEA-BE25-AB962BCF3287}"
!define MENSAGEM_NAO_FECHOU "O Vantiso não fechou em 30 segundos. Feche-o pelo menu $\"Sair$\" do ícone na bandeja e tente de novo."

Name "Vantiso"
OutFile "${SAIDA}"
InstallDir "$PROGRAMFILES64\Vantiso"
; An update goes where the installed version is.
InstallDirRegKey HKLM "${CHAVE_DESINSTALAR}" "InstallLocation"
BrandingText "Brivanta Vantiso ${VERSAO}"

VIProductVersion "${VERSAO}.0"
VIFileVersion "${VERSAO}.0"

!define MUI_ABORTWARNING
; The tray program's own icon (shell/win32/vantiso.ico, copied beside the programs).
!define MUI_ICON "vantiso.ico"
!define MUI_UNICON "vantiso.ico"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE PularPastaSeInstalado
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The finish page offers to start the tray program, as the user who ran the setup.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Iniciar o Vantiso"
!define MUI_FINISHPAGE_RUN_FUNCTION IniciarComoUsuario
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "Vantiso"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "Brivanta"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalação do Vantiso"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "Brivanta"

Var JaInstalado
; "NOME=valor" lines of the settings options given on the command line.
Var Valores

; Adds /NOME=valor of the command line to $Valores.
!macro LerOpcao NOME
  ClearErrors
  ${GetOptions} $R0 "/${NOME}=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    StrCpy $Valores "$Valores${NOME}=$R1$\n"
  ${EndIf}
!macroend

; The setup runs elevated; the tray program starts through the shell, as the user.
Function IniciarComoUsuario
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\vantiso.exe"'
FunctionEnd

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ; MsiEnumRelatedProductsW answers 0 (ERROR_SUCCESS) with the first product of that UpgradeCode.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${CODIGO_MSI}", i 0, i 0, w .r1) i .r0'
  ${If} $0 == 0
    MessageBox MB_OK|MB_ICONSTOP "O Vantiso já está instalado pelo pacote MSI (vantiso-<versão>.msi). Desinstale-o antes, em Aplicativos do Windows ou com msiexec /x." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  ReadRegStr $JaInstalado HKLM "${CHAVE_DESINSTALAR}" "InstallLocation"
  ${GetParameters} $R0
  StrCpy $Valores ""
  !insertmacro LerOpcao DOMINIO_PERMITIDO
  !insertmacro LerOpcao ENDERECO_PORTAL
  !insertmacro LerOpcao SOMENTE_LOCAL
  !insertmacro LerOpcao LIMITE_RESPOSTA_MB
  !insertmacro LerOpcao USUARIO_BANCO
  !insertmacro LerOpcao SENHA_BANCO
  !insertmacro LerOpcao CONEXOES_POR_BANCO
  !insertmacro LerOpcao SENHA_HASH_LOG
  !insertmacro LerOpcao ARQUIVO_LOG
FunctionEnd

; Over an installed version there is nothing to choose: the update keeps its folder.
Function PularPastaSeInstalado
  ${If} $JaInstalado != ""
    Abort
  ${EndIf}
FunctionEnd

; The tray program is asked to end as its menu's "Sair" ends it (vantiso-acoes.dll, shared with
; the MSI). One that does not end leaves everything as it was.
!macro FecharProgramaBandeja
  InitPluginsDir
  File "/oname=$PLUGINSDIR\vantiso-acoes.dll" "vantiso-acoes.dll"
  DetailPrint "Fechando o Vantiso, se estiver em execução..."
  System::Call '$PLUGINSDIR\vantiso-acoes.dll::FecharProgramaBandeja() i .r0 ?u'
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONSTOP "${MENSAGEM_NAO_FECHOU}" /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
!macroend

Section "Vantiso"
  !insertmacro FecharProgramaBandeja
  SetOutPath "$INSTDIR"
  File "vantiso.exe"
  File "vantiso-server.exe"
  File "vantiso-senha.exe"
  File "README.txt"
  ; For the portal's authors, in the repository's layout (the example page imports
  ; ../docs/vantiso.js).
  SetOutPath "$INSTDIR\docs"
  File "docs\vantiso.js"
  File "docs\portal.md"
  SetOutPath "$INSTDIR\examples"
  File "examples\portal.html"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\desinstalar.exe"
  CreateShortCut "$SMPROGRAMS\Vantiso.lnk" "$INSTDIR\vantiso.exe" "" "$INSTDIR\vantiso.exe" 0
  ; Every user's log-on starts the tray program; finding this shortcut, it writes none of its own.
  CreateShortCut "$SMSTARTUP\Vantiso.lnk" "$INSTDIR\vantiso.exe" "" "$INSTDIR\vantiso.exe" 0
  DetailPrint "Gravando as configurações da máquina..."
  StrCpy $0 $Valores
  System::Call '$PLUGINSDIR\vantiso-acoes.dll::GravarConfiguracaoMaquina(w r0) i .r1 ?u'
  ${If} $1 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "Não foi possível gravar as configurações da máquina em $APPDATA\Vantiso\vantiso.ini." /SD IDOK
    SetErrorLevel 5
  ${EndIf}

  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayName" "Vantiso"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "Publisher" "Brivanta"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\vantiso.exe,0"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoRepair" 1
  ; A warning, never a stop, when the programs will find no usable Firebird client library.
  System::Call '$PLUGINSDIR\vantiso-acoes.dll::AvisoBibliotecaCliente(w "$INSTDIR", w .r1, i ${NSIS_MAX_STRLEN}) i .r0 ?u'
  ${If} $0 != 0
    DetailPrint "$1"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$1" /SD IDOK
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; Only what the setup put there goes: a fbclient.dll or anything else placed in the folder stays,
; and so does the folder then. The user's settings (%APPDATA%\Vantiso\vantiso.ini) stay too, and
; the machine's (%ProgramData%\Vantiso\vantiso.ini) unless /REMOVER_CONFIGURACAO=1 is given.
Section "Uninstall"
  !insertmacro FecharProgramaBandeja
  Delete "$INSTDIR\vantiso.exe"
  Delete "$INSTDIR\vantiso-server.exe"
  Delete "$INSTDIR\vantiso-senha.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\docs\vantiso.js"
  Delete "$INSTDIR\docs\portal.md"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\examples\portal.html"
  RMDir "$INSTDIR\examples"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Vantiso.lnk"
  Delete "$SMSTARTUP\Vantiso.lnk"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVER_CONFIGURACAO=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "1"
    Delete "$APPDATA\Vantiso\vantiso.ini"
    RMDir "$APPDATA\Vantiso"
  ${EndIf}
  ; A Startup shortcut of the user's own, written by a tray program started before this version.
  SetShellVarContext current
  Delete "$SMSTARTUP\Vantiso.lnk"
  SetShellVarContext all
  DeleteRegKey HKLM "${CHAVE_DESINSTALAR}"
SectionEnd
