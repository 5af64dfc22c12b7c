# detect-driver.ps1: whether the driver package is on this machine, as
# Intune's custom detection script and Configuration Manager's script
# detection method ask it (Windows PowerShell 5.1 as shipped, or PowerShell 7).
#   one line on standard output and exit 0: a staged copy with the very bytes
#     of the package's INF is in the INF folder (its name is oem<digits>.inf);
#   nothing and exit 0: no such copy;
#   nothing and exit 1: the script cannot tell (an INF folder or a staged INF
#     that cannot be read), or $PackageInfSha256 below was never set.
# It never writes to standard error, which Configuration Manager takes as a
# failure. The same rule as deploy-driver.cmd detect (VelmorStaged.exe),
# which the script cannot call: a detection script runs on its own, away from
# the app's files. So it carries the INF's SHA-256, which you set once:
#   (Get-FileHash -Algorithm SHA256 .\driver\<your package>.inf).Hash
# A script you change must be signed again where the policy asks for signed
# scripts (docs/deployment.md).

$PackageInfSha256 = 'SET-THIS-TO-THE-SHA-256-OF-THE-PACKAGE-INF'

$ErrorActionPreference = 'Stop'
# Anything unforeseen ends the script with 1 and nothing on standard error.
trap {
    exit 1
}

if ($PackageInfSha256 -notmatch '^[0-9A-Fa-f]{64}$') {
    exit 1
}
$wanted = $PackageInfSha256.ToUpperInvariant()
$infFolder = Join-Path ([Environment]::GetFolderPath('Windows')) 'INF'

# A listing of oem*.inf also finds names such as oem1.inf_old: the name is
# matched whole. A file that is gone by the time it is read is no copy; one
# that cannot be read is no answer, unless another file is the copy.
$found = $null
$unreadable = $false
$sha256 = [Security.Cryptography.SHA256]::Create()
try {
    foreach ($path in [IO.Directory]::GetFiles($infFolder, 'oem*.inf')) {
        if ([IO.Path]::GetFileName($path) -notmatch '^oem[0-9]+\.inf$') {
            continue
        }
        try {
            $bytes = [IO.File]::ReadAllBytes($path)
        } catch [IO.FileNotFoundException] {
            continue
        } catch {
            $unreadable = $true
            continue
        }
        $hash = [BitConverter]::ToString($sha256.ComputeHash($bytes)).Replace('-', '')
        if ($hash -eq $wanted) {
            $found = $path
            break
        }
    }
} finally {
    $sha256.Dispose()
}

if ($null -ne $found) {
    [Console]::Out.WriteLine("STAGED: $found")
    exit 0
}
if ($unreadable) {
    exit 1
}
exit 0
