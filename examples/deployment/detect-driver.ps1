# detect-driver.ps1: whether the driver packages are on this machine, as
# Intune's custom detection script and Configuration Manager's script
# detection method ask it (Windows PowerShell 5.1 as shipped, or PowerShell 7).
#   one line per package on standard output and exit 0: for every package, a
#     staged copy with the very bytes of its INF is in the INF folder (its
#     name is oem<digits>.inf);
#   nothing and exit 0: a package has no such copy, and nothing kept the
#     script from reading every candidate;
#   nothing and exit 1: the script cannot tell (an INF folder, or a staged
#     INF that may be a package's copy, cannot be read), it runs without
#     administrator rights, or $PackageInfSha256 below was never set.
# Intune counts any exit but 0 with output as "not detected"; Configuration
# Manager counts a non-zero exit as a detection failure, neither present nor
# absent (docs/deployment.md). It never writes to standard error, which
# Configuration Manager takes as a failure. The same rule as deploy-driver.cmd
# detect (VelmorStaged.exe), which the script cannot call: a detection script
# runs on its own, away from the app's files. So it carries each INF's
# SHA-256, one per package, which you set once:
#   Get-ChildItem -Recurse -Filter *.inf .\driver | Get-FileHash -Algorithm SHA256
# A byte match proves that an INF with those bytes was staged, not that it
# was staged with the package's own catalog and files: only the library's
# uninstall confirms a copy with the platform. A script you change must be
# signed again where the policy asks for signed scripts (docs/deployment.md).

$PackageInfSha256 = @(
    'SET-THIS-TO-THE-SHA-256-OF-THE-PACKAGE-INF'
)

$ErrorActionPreference = 'Stop'
# Anything unforeseen ends the script with 1 and nothing on standard error.
trap {
    exit 1
}

$wanted = @($PackageInfSha256 | ForEach-Object { "$_".ToUpperInvariant() } | Select-Object -Unique)
if ($wanted.Count -eq 0) {
    exit 1
}
foreach ($hash in $wanted) {
    if ($hash -notmatch '^[0-9A-F]{64}$') {
        exit 1
    }
}
# Detection runs elevated (SYSTEM): without administrator rights the answer
# is "cannot tell", as VelmorStaged.exe's is.
$identity = [Security.Principal.WindowsIdentity]::GetCurrent()
$principal = New-Object Security.Principal.WindowsPrincipal($identity)
if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    exit 1
}
$infFolder = Join-Path ([Environment]::GetFolderPath('Windows')) 'INF'

# A listing of oem*.inf also finds names such as oem1.inf_old: the name is
# matched whole. A file that is gone by the time it is read is no copy; one
# that cannot be read blocks the answer only for a package that no other
# file is the copy of.
$found = @{}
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
        if (($wanted -contains $hash) -and -not $found.ContainsKey($hash)) {
            $found[$hash] = $path
        }
    }
} finally {
    $sha256.Dispose()
}

if ($found.Count -eq $wanted.Count) {
    foreach ($hash in $wanted) {
        [Console]::Out.WriteLine("STAGED: $($found[$hash])")
    }
    exit 0
}
if ($unreadable) {
    exit 1
}
exit 0
