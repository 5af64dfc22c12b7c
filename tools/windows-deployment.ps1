# The deployment scripts on real Windows, as management tools run them:
# examples/deployment/deploy-driver.cmd and detect-driver.ps1 from the
# release zip, in an app folder whose path has blanks and letters outside
# ASCII, started from another working folder, with a signed package of this
# run's own (tests/windows/proof.inf with bytes of its own):
#   deploy-driver.cmd: detect 1 (no output), install 0, detect 0 (one line),
#   uninstall 0, uninstall again 0, detect 1 (no output);
#   detect-driver.ps1 under Windows PowerShell 5.1 and PowerShell 7: before
#   the install nothing and 0, after it one line and 0, after the uninstall
#   nothing and 0, never anything on standard error;
#   and the log %SystemRoot%\Logs\Velmor\deploy-driver.log holds each verb.
# It changes the machine (a certificate trusted machine-wide, a staged
# package) and is meant for a CI runner that is thrown away after the job,
# run as an administrator; it removes what it added at the end. Exits 1 when
# any check fails.
param(
    [Parameter(Mandatory = $true)] [string] $Zip,
    [Parameter(Mandatory = $true)] [string] $Inf
)

Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

$script:Failures = 0
function Test-Value([string] $Case, [string] $Expected, [string] $Seen) {
    $pass = $Expected -ceq $Seen
    if (-not $pass) { $script:Failures++ }
    $mark = if ($pass) { 'pass' } else { 'FAIL' }
    Write-Host "[$mark] $Case`n       expected: $Expected`n       seen:     $Seen"
}

# Runs a program with a command line as given, from the other working
# folder; its exit code and both outputs.
function Invoke-Line([string] $Program, [string] $Arguments) {
    $start = [System.Diagnostics.ProcessStartInfo]::new($Program, $Arguments)
    $start.UseShellExecute = $false
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.WorkingDirectory = $script:Elsewhere
    $process = [System.Diagnostics.Process]::Start($start)
    $errors = $process.StandardError.ReadToEndAsync()
    $output = $process.StandardOutput.ReadToEnd()
    $process.WaitForExit()
    [pscustomobject]@{ Code = $process.ExitCode; Out = $output; Err = $errors.Result }
}

function Invoke-Deploy([string] $Verb) {
    Invoke-Line "$env:SystemRoot\System32\cmd.exe" "/c `"$script:App\deploy-driver.cmd`" $Verb"
}

$work = Join-Path $env:RUNNER_TEMP 'velmor-deployment'
if (Test-Path $work) { Remove-Item -Recurse -Force $work }
# "Flotte Duesseldorf\app ae oe" with the letters themselves, written as
# escapes so that this file stays ASCII for every PowerShell.
$folder = 'Flotte D' + [char]0x00FC + 'sseldorf\app ' + [char]0x00E4 + ' ' + [char]0x00F6
$script:App = Join-Path $work $folder
$script:Elsewhere = Join-Path $work 'elsewhere'
New-Item -ItemType Directory -Path $script:App, $script:Elsewhere | Out-Null
$unpacked = Join-Path $work 'zip'
Expand-Archive -Path $Zip -DestinationPath $unpacked
$release = @(Get-ChildItem -Path $unpacked -Directory)[0].FullName
foreach ($file in 'Velmor.exe', 'DIFXAPI.dll', 'VelmorStaged.exe', 'VelmorLog.exe',
    'examples\deployment\deploy-driver.cmd') {
    Copy-Item -Path (Join-Path $release $file) -Destination $script:App
}
$driver = Join-Path $script:App 'driver'
New-Item -ItemType Directory -Path $driver | Out-Null
$infPath = Join-Path $driver 'proof.inf'
$bytes = [System.IO.File]::ReadAllBytes($Inf) + [System.Text.Encoding]::ASCII.GetBytes(
    "; the deployment test's own package, $(Get-Date -Format o)`r`n")
[System.IO.File]::WriteAllBytes($infPath, $bytes)

$certificate = New-SelfSignedCertificate -Type CodeSigningCert -Subject 'CN=Velmor deployment test' `
    -CertStoreLocation 'Cert:\LocalMachine\My' -NotAfter (Get-Date).AddDays(2)
$stagedBefore = @(Get-ChildItem -Path "$env:SystemRoot\INF" -Filter 'oem*.inf' | ForEach-Object Name)
try {
    $cer = Join-Path $work 'test.cer'
    Export-Certificate -Cert $certificate -FilePath $cer | Out-Null
    foreach ($store in 'Root', 'TrustedPublisher') {
        Import-Certificate -FilePath $cer -CertStoreLocation "Cert:\LocalMachine\$store" | Out-Null
    }
    $catalog = Join-Path $driver 'proof.cat'
    New-FileCatalog -Path $driver -CatalogFilePath $catalog -CatalogVersion 2.0 | Out-Null
    # The x64 signtool, or the ARM64 one where the kit has no other.
    $signtools = @(Get-ChildItem -Path "${env:ProgramFiles(x86)}\Windows Kits\10\bin" -Recurse `
            -Filter signtool.exe -File | Where-Object { $_.Directory.Name -in 'x64', 'arm64' } |
            Sort-Object -Property @{ Expression = { $_.Directory.Name -ne 'x64' } }, @{ Expression = { $_.FullName }; Descending = $true })
    if ($signtools.Count -eq 0) { throw 'no x64 or arm64 signtool.exe under Windows Kits\10\bin' }
    $signtool = $signtools[0].FullName
    & $signtool sign /fd SHA256 /sm /s My /sha1 $certificate.Thumbprint $catalog | Out-Host
    if ($LASTEXITCODE -ne 0) { throw "signtool failed with $LASTEXITCODE" }

    # detect-driver.ps1 with the package's hash set, as an administrator
    # sets it before uploading it.
    $hash = (Get-FileHash -Algorithm SHA256 -Path $infPath).Hash
    $detect = Join-Path $work 'detect-driver.ps1'
    (Get-Content -Raw -Path (Join-Path $release 'examples\deployment\detect-driver.ps1')).Replace(
        'SET-THIS-TO-THE-SHA-256-OF-THE-PACKAGE-INF', $hash) | Set-Content -Path $detect -Encoding ascii
    function Test-Detection([string] $When, [bool] $Staged) {
        foreach ($shell in "$env:SystemRoot\System32\WindowsPowerShell\v1.0\powershell.exe", 'pwsh.exe') {
            $run = Invoke-Line $shell "-NoProfile -ExecutionPolicy Bypass -File `"$detect`""
            $name = Split-Path -Leaf $shell
            Test-Value "detect-driver.ps1 ($name) $When`: exit code" '0' "$($run.Code)"
            Test-Value "detect-driver.ps1 ($name) $When`: standard error" '' $run.Err
            $expected = if ($Staged) { 'one STAGED: line' } else { '' }
            $seen = if ($run.Out -match '^STAGED: .*\\oem[0-9]+\.inf\r?\n$') { 'one STAGED: line' } else { $run.Out }
            Test-Value "detect-driver.ps1 ($name) $When`: output" $expected $seen
        }
    }

    $run = Invoke-Deploy 'detect'
    Test-Value 'detect before install: exit code' '1' "$($run.Code)"
    Test-Value 'detect before install: output' '' $run.Out
    Test-Detection 'before install' $false
    $run = Invoke-Deploy 'install'
    Write-Host $run.Out
    Test-Value 'install: exit code' '0' "$($run.Code)"
    $run = Invoke-Deploy 'detect'
    Test-Value 'detect after install: exit code' '0' "$($run.Code)"
    Test-Value 'detect after install: one line' 'True' "$($run.Out -match '^STAGED: .*\\oem[0-9]+\.inf\r?\n$')"
    Test-Detection 'after install' $true
    $run = Invoke-Deploy 'uninstall'
    Write-Host $run.Out
    Test-Value 'uninstall: exit code' '0' "$($run.Code)"
    $run = Invoke-Deploy 'uninstall'
    Write-Host $run.Out
    Test-Value 'uninstall again (already gone): exit code' '0' "$($run.Code)"
    $run = Invoke-Deploy 'detect'
    Test-Value 'detect after uninstall: exit code' '1' "$($run.Code)"
    Test-Value 'detect after uninstall: output' '' $run.Out
    Test-Detection 'after uninstall' $false
    $run = Invoke-Deploy 'repair'
    Test-Value 'unknown verb: exit code' '2' "$($run.Code)"

    $log = Get-Content -Raw -Encoding utf8 -Path "$env:SystemRoot\Logs\Velmor\deploy-driver.log"
    Write-Host $log
    foreach ($verb in 'install', 'uninstall', 'detect') {
        Test-Value "the log holds $verb" 'True' "$($log.Contains("deploy-driver.cmd $verb`: $infPath"))"
    }
    $acl = (Get-Acl -Path "$env:SystemRoot\Logs\Velmor").Access |
        ForEach-Object { "$($_.IdentityReference)" } | Sort-Object -Unique
    Test-Value 'the log folder admits SYSTEM and Administrators alone' 'BUILTIN\Administrators NT AUTHORITY\SYSTEM' ($acl -join ' ')
} finally {
    foreach ($name in @(Get-ChildItem -Path "$env:SystemRoot\INF" -Filter 'oem*.inf' | ForEach-Object Name)) {
        if ($stagedBefore -notcontains $name) { & pnputil.exe /delete-driver $name /uninstall /force | Out-Host }
    }
    foreach ($store in 'My', 'Root', 'TrustedPublisher') {
        Get-ChildItem -Path "Cert:\LocalMachine\$store" |
            Where-Object Thumbprint -EQ $certificate.Thumbprint | Remove-Item
    }
}
if ($script:Failures -gt 0) {
    Write-Host "$($script:Failures) checks failed"
    exit 1
}
