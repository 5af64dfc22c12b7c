# The signatures of a signed release zip, as Windows itself judges them: every
# program and library in each zip given has an Authenticode signature that
# Get-AuthenticodeSignature calls Valid and that signtool verify /pa accepts
# (the default Authenticode policy: a code-signing certificate that chains to
# a trusted root), all by the same signer, and, with -ExpectTimestamp, each
# with a time stamp (signtool verify /tw, and a time-stamp certificate).
#
# -TrustCertificate names a CA certificate that is trusted machine-wide for
# the check alone (LocalMachine\Root) and removed again at the end: the test
# CA with which .ci/run signs. Without it, the platform's own roots decide, as
# for a real release. Meant for a CI runner, run as an administrator. Exits 1
# when any check fails.
param(
    [Parameter(Mandatory = $true)] [string[]] $Zip,
    [string] $TrustCertificate = '',
    [switch] $ExpectTimestamp
)

Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

$script:Failures = 0
function Test-Check([string] $Case, [bool] $Pass, [string] $Seen) {
    if (-not $Pass) { $script:Failures++ }
    $mark = if ($Pass) { 'pass' } else { 'FAIL' }
    Write-Host "[$mark] $Case`: $Seen"
}

# signtool from the newest Windows Kit, for this machine where there is one.
$kits = @(${env:ProgramFiles(x86)}, $env:ProgramFiles) | Where-Object { $_ } |
    ForEach-Object { Join-Path $_ 'Windows Kits\10\bin' } | Where-Object { Test-Path $_ }
$tools = @(foreach ($kit in $kits) { Get-ChildItem -Path $kit -Recurse -Filter signtool.exe -File -ErrorAction SilentlyContinue })
$signtool = $null
foreach ($architecture in 'x64', 'arm64', 'x86') {
    $found = @($tools | Where-Object { $_.Directory.Name -eq $architecture } | Sort-Object -Descending -Property FullName)
    if ($found.Count -gt 0) { $signtool = $found[0].FullName; break }
}
if (-not $signtool) { throw 'no signtool.exe under Windows Kits\10\bin' }
Write-Host "signtool: $signtool"

$work = Join-Path $(if ($env:RUNNER_TEMP) { $env:RUNNER_TEMP } else { [System.IO.Path]::GetTempPath() }) 'velmor-signatures'
Remove-Item -Recurse -Force -Path $work -ErrorAction SilentlyContinue
New-Item -ItemType Directory -Path $work | Out-Null
$trusted = $null
try {
    if ($TrustCertificate) {
        $trusted = Import-Certificate -FilePath $TrustCertificate -CertStoreLocation 'Cert:\LocalMachine\Root'
        Write-Host "trusted for this check: $($trusted.Subject) ($($trusted.Thumbprint))"
    }
    foreach ($path in $Zip) {
        $name = [System.IO.Path]::GetFileNameWithoutExtension($path)
        $unpacked = Join-Path $work $name
        Expand-Archive -Path $path -DestinationPath $unpacked
        $files = @(Get-ChildItem -Path $unpacked -Recurse -File | Where-Object { $_.Extension -in '.exe', '.dll' })
        Test-Check "$name`: programs and libraries" ($files.Count -gt 0) "$($files.Count) found"
        $signers = [System.Collections.Generic.List[string]]::new()
        foreach ($file in $files) {
            $case = "$name`: $($file.Name)"
            $signature = Get-AuthenticodeSignature -FilePath $file.FullName
            $signer = if ($signature.SignerCertificate) { $signature.SignerCertificate.Subject } else { '(none)' }
            Test-Check "$case`: Get-AuthenticodeSignature" ($signature.Status -eq 'Valid') "$($signature.Status), signer $signer; $($signature.StatusMessage)"
            if ($signature.SignerCertificate) { $signers.Add($signature.SignerCertificate.Thumbprint) }
            $options = @('verify', '/pa', '/v')
            if ($ExpectTimestamp) {
                $options += '/tw'
                $stamped = $null -ne $signature.TimeStamperCertificate
                Test-Check "$case`: time stamp" $stamped $(if ($stamped) { $signature.TimeStamperCertificate.Subject } else { 'none' })
            }
            $log = (& $signtool @options $file.FullName 2>&1 | Out-String)
            $status = $LASTEXITCODE
            Test-Check "$case`: signtool $($options -join ' ')" ($status -eq 0) "exit $status"
            if ($status -ne 0) { Write-Host $log }
        }
        $distinct = @($signers | Sort-Object -Unique)
        Test-Check "$name`: one signer for all" ($distinct.Count -eq 1 -and $signers.Count -eq $files.Count) "$($distinct -join ', ')"
    }
} finally {
    if ($trusted) {
        Remove-Item -Path "Cert:\LocalMachine\Root\$($trusted.Thumbprint)"
    }
}
if ($script:Failures -gt 0) {
    Write-Host "$($script:Failures) checks failed"
    exit 1
}
Write-Host 'every signature holds'
