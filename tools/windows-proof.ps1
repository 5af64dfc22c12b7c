# The release pair on real Windows: Velmor.exe and our DIFXAPI.dll, from the
# zip that cpack made, install and uninstall a signed test package
# (tests/windows/proof.inf) against the real driver store and a real root
# device. Each case is checked by the tool's exact lines and by the platform's
# own view (pnputil /enum-drivers, Get-PnpDevice, pnputil /enum-devices).
#
# It changes the machine: a code-signing certificate trusted machine-wide, a
# root device, staged packages. It is meant for a CI runner that is thrown
# away after the job, run as an administrator; it removes what it added at the
# end, also on failure.
#
# Writes to -Results: results.md and results.csv (case, expected, seen, pass),
# each run's raw output, the tool log, and setupapi.dev.log. Adds the table to
# $GITHUB_STEP_SUMMARY where set. Exits 1 when any case fails.
param(
    [Parameter(Mandatory = $true)] [string] $Zip,
    [Parameter(Mandatory = $true)] [string] $DeviceHelper,
    [Parameter(Mandatory = $true)] [string] $Inf,
    [Parameter(Mandatory = $true)] [string] $Results
)

Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

$HardwareId = 'ROOT\VELMOR_PROOF'
# The systems the catalog is for: x86-64 and ARM64 Windows 10 and 11 and
# Windows Server, as the package has an NTamd64 and an NTarm64 models section.
$CatalogSystems = '10_X64,Server10_X64,10_RS3_ARM64,ServerRS5_ARM64'
# A run that has not ended by then is killed and fails its case: a prompt
# that nobody can answer would look like this.
$RunTimeoutMs = 120000

$script:Rows = [System.Collections.Generic.List[object]]::new()
$script:RunCount = 0
$script:Thumbprints = [System.Collections.Generic.List[string]]::new()
$script:StagedAtStart = @()

function Write-Step([string] $Text) {
    Write-Host "== $Text"
}

# One row of the table; a failed check fails the job at the end, not at once,
# so that every case is seen.
function Add-Row([string] $Case, [string] $Expected, [string] $Seen, [bool] $Pass) {
    $script:Rows.Add([pscustomobject]@{ Case = $Case; Expected = $Expected; Seen = $Seen; Pass = $Pass })
    $mark = if ($Pass) { 'pass' } else { 'FAIL' }
    Write-Host "[$mark] $Case`n       expected: $Expected`n       seen:     $Seen"
}

# The tool's lines as a file receives them, as tests/ToolLines.h has them.
function Install-Attempt([string] $Path) { "INFO: Attempting to install the driver package $Path.`r`n" }
function Staged([string] $Path) { "INFO: the driver package $Path was successfully staged on the machine.`r`n" }
$NoDevnodes = "INFO: There aren't any live devnodes with the device ID contained in the INF.`r`n"
function Installed([string] $Path) { "SUCCESS: installed driver package $Path.`r`n" }
function Install-Error([string] $Path, [string] $Code) {
    "ERROR: An error occurred while installing driver package $Path. Error code - $Code.`r`n"
}
function Uninstall-Attempt([string] $Path) { "INFO: Attempting to uninstall the driver package $Path.`r`n" }
function Uninstalled([string] $Path) { "SUCCESS: Uninstalled driver package $Path.`r`n" }
# Ends after the path with CR LF and a lone full stop, no line feed.
function Uninstall-Error([string] $Path) {
    "ERROR: An error occurred while uninstalling driver package $Path`r`n."
}

function Show-Text([string] $Text) {
    $Text.Replace("`r", '\r').Replace("`n", '\n')
}

# Runs the tool with no console and its output redirected, as an installer
# runs it, and gives the bytes it wrote. The paths here are ASCII, which every
# OEM code page keeps as it is.
function Invoke-Velmor([string] $Option, [string] $Path) {
    $script:RunCount++
    $start = [System.Diagnostics.ProcessStartInfo]::new($script:Velmor)
    $start.Arguments = "$Option `"$Path`""
    $start.UseShellExecute = $false
    $start.CreateNoWindow = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $process = [System.Diagnostics.Process]::Start($start)
    $output = [System.IO.MemoryStream]::new()
    $errors = [System.IO.MemoryStream]::new()
    $outputCopy = $process.StandardOutput.BaseStream.CopyToAsync($output)
    $errorsCopy = $process.StandardError.BaseStream.CopyToAsync($errors)
    $timedOut = -not $process.WaitForExit($RunTimeoutMs)
    if ($timedOut) {
        $process.Kill($true)
        $process.WaitForExit()
    }
    [void] $outputCopy.Wait(10000)
    [void] $errorsCopy.Wait(10000)
    $bytes = $output.ToArray()
    $name = '{0:d2}-{1}.txt' -f $script:RunCount, $Option.TrimStart('/')
    [System.IO.File]::WriteAllBytes((Join-Path $script:RunsFolder $name), $bytes)
    $text = [System.Text.Encoding]::ASCII.GetString($bytes)
    $run = [pscustomobject]@{
        Output   = $text
        Errors   = [System.Text.Encoding]::ASCII.GetString($errors.ToArray())
        ExitCode = $process.ExitCode
        TimedOut = $timedOut
    }
    Write-Host "Velmor.exe $Option $Path -> exit $($run.ExitCode)$(if ($timedOut) { ', killed after the time-out' })"
    Write-Host "  $(Show-Text $text)"
    $run
}

# Checks a run's lines byte for byte, its exit status 0 and an empty standard
# error.
function Test-Lines([string] $Case, $Run, [string] $Expected) {
    $seen = Show-Text $Run.Output
    if ($Run.TimedOut) { $seen = "killed after $($RunTimeoutMs / 1000) s (a prompt?): $seen" }
    if ($Run.ExitCode -ne 0) { $seen = "exit $($Run.ExitCode): $seen" }
    if ($Run.Errors -ne '') { $seen = "$seen; standard error: $(Show-Text $Run.Errors)" }
    $pass = -not $Run.TimedOut -and $Run.ExitCode -eq 0 -and $Run.Errors -eq '' -and
        $Run.Output -ceq $Expected
    Add-Row "$Case`: lines" (Show-Text $Expected) $seen $pass
}

# The error line's code, or null.
function Get-ErrorCode($Run) {
    if ($Run.Output -match 'Error code - (0x[0-9A-Fa-f]+)\.') { return $Matches[1] }
    $null
}

# The third-party packages in the driver store, as pnputil lists them
# (published name, original name), in lower case.
function Get-StagedPackages {
    $text = (& pnputil.exe /enum-drivers 2>&1 | Out-String)
    $packages = [System.Collections.Generic.List[object]]::new()
    $current = $null
    foreach ($line in $text -split "`r?`n") {
        if ($line -match '^\s*Published Name\s*:\s*(\S+)\s*$') {
            $current = [pscustomobject]@{ Published = $Matches[1].ToLowerInvariant(); Original = '' }
            $packages.Add($current)
        } elseif ($line -match '^\s*Original Name\s*:\s*(\S+)\s*$' -and $null -ne $current) {
            $current.Original = $Matches[1].ToLowerInvariant()
        }
    }
    $oemFiles = @(Get-ChildItem -Path (Join-Path $env:windir 'INF') -Filter 'oem*.inf' -ErrorAction SilentlyContinue)
    if ($packages.Count -eq 0 -and $oemFiles.Count -gt 0) {
        Write-Warning "pnputil lists no package, yet $($oemFiles.Count) oem*.inf files exist: are its labels in English?`n$text"
    }
    , $packages.ToArray()
}

function Get-PublishedNames($Packages) {
    , @($Packages | ForEach-Object { $_.Published } | Sort-Object)
}

function Show-Names($Names) {
    if (@($Names).Count -eq 0) { return '(none)' }
    ($Names -join ', ')
}

# The packages staged since a snapshot.
function Get-NewNames($Before, $After) {
    , @(Get-PublishedNames $After | Where-Object { (Get-PublishedNames $Before) -notcontains $_ })
}

# Checks that the store holds exactly the names given.
function Test-Store([string] $Case, [string[]] $Expected, [string] $What) {
    $names = Get-PublishedNames (Get-StagedPackages)
    $expectedNames = @($Expected | ForEach-Object { $_.ToLowerInvariant() } | Sort-Object)
    $pass = (Show-Names $names) -eq (Show-Names $expectedNames)
    Add-Row "$Case`: store" "pnputil /enum-drivers: $What = $(Show-Names $expectedNames)" "$(Show-Names $names)" $pass
}

function Get-ProofDevices([switch] $PresentOnly) {
    , @(Get-PnpDevice -PresentOnly:$PresentOnly -ErrorAction SilentlyContinue |
        Where-Object { @($_.HardwareID) -contains $HardwareId })
}

# The INF that the device's driver came from, as Get-PnpDeviceProperty and
# pnputil /enum-devices see it.
function Test-DeviceDriver([string] $Case, [string] $InstanceId, [string] $Expected) {
    $property = Get-PnpDeviceProperty -InstanceId $InstanceId -KeyName 'DEVPKEY_Device_DriverInfPath' -ErrorAction SilentlyContinue
    $seen = if ($null -ne $property -and $null -ne $property.Data) { "$($property.Data)".ToLowerInvariant() } else { '(none)' }
    Add-Row "$Case`: device driver" "Get-PnpDeviceProperty DriverInfPath = $Expected" $seen ($seen -eq $Expected.ToLowerInvariant())
    $listing = (& pnputil.exe /enum-devices /instanceid $InstanceId 2>&1 | Out-String)
    Write-Host $listing
    $named = $listing -match ('(?im)\b' + [regex]::Escape($Expected) + '\b')
    Add-Row "$Case`: pnputil /enum-devices" "names $Expected" $(if ($named) { "names $Expected" } else { Show-Text $listing.Trim() }) $named
}

function Find-KitTool([string] $Name, [string[]] $Architectures) {
    $roots = @(${env:ProgramFiles(x86)}, $env:ProgramFiles) | Where-Object { $_ } |
        ForEach-Object { Join-Path $_ 'Windows Kits\10\bin' } | Where-Object { Test-Path $_ }
    $found = @(foreach ($root in $roots) {
            Get-ChildItem -Path $root -Recurse -Filter $Name -File -ErrorAction SilentlyContinue
        })
    Write-Host "$Name under Windows Kits\10\bin: $(if ($found.Count) { ($found | ForEach-Object FullName) -join '; ' } else { 'none' })"
    foreach ($architecture in $Architectures) {
        $candidates = @($found | Where-Object { $_.Directory.Name -eq $architecture } |
                Sort-Object -Descending -Property @{ Expression = {
                        $version = [version]'0.0'
                        [void] [version]::TryParse($_.Directory.Parent.Name, [ref] $version)
                        $version } })
        if ($candidates.Count -gt 0) { return $candidates[0].FullName }
    }
    $null
}

function New-SigningCertificate([string] $Subject) {
    $certificate = New-SelfSignedCertificate -Type CodeSigningCert -Subject $Subject `
        -CertStoreLocation 'Cert:\LocalMachine\My' -NotAfter (Get-Date).AddDays(2)
    $script:Thumbprints.Add($certificate.Thumbprint)
    $file = Join-Path $script:Work "$($certificate.Thumbprint).cer"
    Export-Certificate -Cert $certificate -FilePath $file | Out-Null
    foreach ($store in 'Root', 'TrustedPublisher') {
        Import-Certificate -FilePath $file -CertStoreLocation "Cert:\LocalMachine\$store" | Out-Null
    }
    Write-Host "certificate $Subject ($($certificate.Thumbprint)) trusted in LocalMachine\Root and LocalMachine\TrustedPublisher"
    $certificate
}

# A package folder with the INF bytes given and, unless -NoCatalog, its
# catalog: Inf2Cat's where the WDK has it, else New-FileCatalog's; signed with
# the certificate given, if any.
function New-Package([string] $Name, [byte[]] $Bytes, $Certificate, [switch] $NoCatalog) {
    $folder = Join-Path $script:Work $Name
    New-Item -ItemType Directory -Path $folder | Out-Null
    $infPath = Join-Path $folder 'proof.inf'
    [System.IO.File]::WriteAllBytes($infPath, $Bytes)
    if ($NoCatalog) { return $infPath }
    $catalog = Join-Path $folder 'proof.cat'
    $madeWith = $null
    if ($script:Inf2Cat) {
        $log = (& $script:Inf2Cat "/driver:$folder" "/os:$CatalogSystems" 2>&1 | Out-String)
        if ($LASTEXITCODE -eq 0 -and (Test-Path $catalog)) {
            $madeWith = 'Inf2Cat'
        } else {
            Write-Host "Inf2Cat failed with $LASTEXITCODE for $Name; New-FileCatalog instead:`n$log"
        }
    }
    if (-not $madeWith) {
        New-FileCatalog -Path $folder -CatalogFilePath $catalog -CatalogVersion 2.0 | Out-Null
        $madeWith = 'New-FileCatalog'
    }
    $signedWith = 'unsigned'
    if ($null -ne $Certificate) {
        $log = (& $script:SignTool sign /v /fd SHA256 /sm /s My /sha1 $Certificate.Thumbprint $catalog 2>&1 | Out-String)
        if ($LASTEXITCODE -ne 0) { throw "signtool failed with $LASTEXITCODE for $Name`n$log" }
        $signedWith = "signed by $($Certificate.Subject) with signtool"
        # For the log only: the driver policy itself is what the install checks.
        $verify = (& $script:SignTool verify /pa /v $catalog 2>&1 | Out-String)
        Write-Host "signtool verify /pa ($LASTEXITCODE):`n$verify"
    }
    Write-Host "package $Name`: catalog made with $madeWith, $signedWith"
    $infPath
}

# Takes away what this run added: the devices, any package it staged, the
# certificates.
function Remove-Additions {
    Write-Step 'clean-up'
    try {
        $removed = (& $DeviceHelper remove $HardwareId 2>&1 | Out-String)
        Write-Host "VelmorDevice remove ($LASTEXITCODE): $removed"
    } catch { Write-Warning "device removal: $_" }
    try {
        foreach ($name in (Get-NewNames $script:StagedAtStart (Get-StagedPackages))) {
            Write-Host "pnputil /delete-driver $name /uninstall /force"
            & pnputil.exe /delete-driver $name /uninstall /force | Out-Host
        }
    } catch { Write-Warning "package removal: $_" }
    foreach ($thumbprint in $script:Thumbprints) {
        foreach ($store in 'My', 'Root', 'TrustedPublisher') {
            $path = "Cert:\LocalMachine\$store\$thumbprint"
            if (Test-Path $path) {
                try { Remove-Item -Path $path -DeleteKey:($store -eq 'My') } catch { Write-Warning "$path`: $_" }
            }
        }
    }
}

function Write-Table {
    $table = $script:Rows | Format-Table -AutoSize -Wrap -Property @('Case', 'Expected', 'Seen', 'Pass') | Out-String -Width 400
    Write-Host $table
    $script:Rows | Export-Csv -Path (Join-Path $Results 'results.csv') -NoTypeInformation -Encoding utf8
    $cell = { param($text) ([string] $text).Replace('|', '\|') }
    $markdown = [System.Collections.Generic.List[string]]::new()
    $markdown.Add("## Windows proof on $script:Platform")
    $markdown.Add('')
    $markdown.Add("Tools: $script:ToolNote")
    $markdown.Add('')
    $markdown.Add('| Case | Expected | Seen | Pass |')
    $markdown.Add('|---|---|---|---|')
    foreach ($row in $script:Rows) {
        $markdown.Add("| $(& $cell $row.Case) | ``$(& $cell $row.Expected)`` | ``$(& $cell $row.Seen)`` | $(if ($row.Pass) { 'pass' } else { '**FAIL**' }) |")
    }
    $failed = @($script:Rows | Where-Object { -not $_.Pass }).Count
    $markdown.Add('')
    $markdown.Add("$($script:Rows.Count - $failed) passed, $failed failed")
    $markdown | Set-Content -Path (Join-Path $Results 'results.md') -Encoding utf8
    if ($env:GITHUB_STEP_SUMMARY) { $markdown | Add-Content -Path $env:GITHUB_STEP_SUMMARY -Encoding utf8 }
    Write-Host "$($script:Rows.Count - $failed) passed, $failed failed"
}

New-Item -ItemType Directory -Force -Path $Results | Out-Null
$Results = (Resolve-Path $Results).Path
$script:RunsFolder = Join-Path $Results 'runs'
New-Item -ItemType Directory -Force -Path $script:RunsFolder | Out-Null
$base = if ($env:RUNNER_TEMP) { $env:RUNNER_TEMP } else { [System.IO.Path]::GetTempPath() }
$script:Work = Join-Path $base 'velmor-proof'
if ($script:Work -notmatch '^[\x20-\x7E]+$') { throw "the work folder must be ASCII: $script:Work" }
Remove-Item -Recurse -Force -Path $script:Work -ErrorAction SilentlyContinue
New-Item -ItemType Directory -Path $script:Work | Out-Null
Start-Transcript -Path (Join-Path $Results 'proof.log') | Out-Null
$script:Platform = "$([System.Environment]::OSVersion.VersionString), $(Get-CimInstance Win32_OperatingSystem | ForEach-Object Caption)"
$script:ToolNote = ''
$finished = $false

try {
    Write-Step "platform: $script:Platform"
    $identity = [System.Security.Principal.WindowsPrincipal][System.Security.Principal.WindowsIdentity]::GetCurrent()
    if (-not $identity.IsInRole([System.Security.Principal.WindowsBuiltInRole]::Administrator)) {
        throw 'the proof needs an administrator'
    }

    Write-Step "release: $Zip"
    $release = Join-Path $script:Work 'release'
    Expand-Archive -Path $Zip -DestinationPath $release
    $script:Velmor = @(Get-ChildItem -Path $release -Recurse -Filter 'Velmor.exe' -File)[0].FullName
    $library = Join-Path (Split-Path $script:Velmor) 'DIFXAPI.dll'
    if (-not (Test-Path $library)) { throw "no DIFXAPI.dll beside $script:Velmor" }
    Write-Host "Velmor.exe: $script:Velmor"
    Write-Host "DIFXAPI.dll: $library ($((Get-Item $library).Length) bytes)"
    $DeviceHelper = (Resolve-Path $DeviceHelper).Path
    Write-Host "VelmorDevice.exe: $DeviceHelper"

    Write-Step 'tools'
    $script:Inf2Cat = Find-KitTool 'Inf2Cat.exe' @('x86', 'x64')
    $script:SignTool = Find-KitTool 'signtool.exe' @('x64', 'x86', 'arm64')
    Write-Host "Inf2Cat used: $(if ($script:Inf2Cat) { $script:Inf2Cat } else { 'none found, New-FileCatalog instead' })"
    if (-not $script:SignTool) { throw 'no signtool.exe under Windows Kits\10\bin' }
    Write-Host "signtool used: $script:SignTool"
    $script:ToolNote = "catalogs by $(if ($script:Inf2Cat) { $script:Inf2Cat + ' (else New-FileCatalog)' } else { 'New-FileCatalog' }); signed by $script:SignTool"

    Write-Step 'packages'
    $infBytes = [System.IO.File]::ReadAllBytes((Resolve-Path $Inf).Path)
    $infText = [System.Text.Encoding]::ASCII.GetString($infBytes)
    if ($infText -notmatch "CatalogFile = proof\.cat`r`n" -or $infText -notmatch 'DriverVer   = 01/01/2025,1\.1\.0\.0') {
        throw "$Inf is not the package this script expects (CR LF lines, its CatalogFile and DriverVer lines)"
    }
    # Other bytes of the same package: another DriverVer.
    function Get-Variant([string] $Version, [switch] $NoCatalogLine) {
        $text = $infText.Replace('DriverVer   = 01/01/2025,1.1.0.0', "DriverVer   = 01/01/2025,$Version")
        if ($NoCatalogLine) { $text = $text.Replace("CatalogFile = proof.cat`r`n", '') }
        , [System.Text.Encoding]::ASCII.GetBytes($text)
    }
    $first = New-SigningCertificate 'CN=Velmor proof A'
    $second = New-SigningCertificate 'CN=Velmor proof B'
    $packageA = New-Package 'A' $infBytes $first
    # The same INF text under a catalog of its own.
    $packageB = New-Package 'B' $infBytes $second
    $neverStaged = New-Package 'C' (Get-Variant '1.1.0.3') $first
    $noCatalog = New-Package 'U1' (Get-Variant '1.1.0.7' -NoCatalogLine) $null -NoCatalog
    $unsignedCatalog = New-Package 'U2' (Get-Variant '1.1.0.8') $null

    Write-Step 'before the cases'
    & $DeviceHelper remove $HardwareId | Out-Host
    $script:StagedAtStart = Get-StagedPackages
    Write-Host "staged at the start: $(Show-Names (Get-PublishedNames $script:StagedAtStart))"
    $startNames = Get-PublishedNames $script:StagedAtStart

    Write-Step '1. install with no device present'
    $case = '1. install, no device'
    $devices = Get-ProofDevices -PresentOnly
    Add-Row "$case`: no device" "no present device with $HardwareId" "$($devices.Count) present" ($devices.Count -eq 0)
    $run = Invoke-Velmor '/i' $packageA
    Test-Lines $case $run ((Install-Attempt $packageA) + (Staged $packageA) + $NoDevnodes)
    $after = Get-StagedPackages
    $oemA = @(Get-NewNames $script:StagedAtStart $after)
    $original = @($after | Where-Object { $oemA -contains $_.Published } | ForEach-Object Original)
    Add-Row "$case`: store" 'pnputil /enum-drivers: one new package, original name proof.inf' "new: $(Show-Names $oemA), original: $(Show-Names $original)" ($oemA.Count -eq 1 -and $original -contains 'proof.inf')
    $oemA = if ($oemA.Count -eq 1) { $oemA[0] } else { '(none)' }

    Write-Step '2. uninstall'
    $case = '2. uninstall'
    $run = Invoke-Velmor '/u' $packageA
    Test-Lines $case $run ((Uninstall-Attempt $packageA) + (Uninstalled $packageA))
    Test-Store $case $startNames 'the packages staged at the start'

    Write-Step '3. install with the device present'
    $case = '3. install, device present'
    $added = (& $DeviceHelper add $HardwareId 2>&1 | Out-String).Trim()
    $addStatus = $LASTEXITCODE
    Add-Row "$case`: VelmorDevice add" 'exit 0 and an instance ID' "exit $addStatus`: $added" ($addStatus -eq 0 -and $added -match '^ROOT\\')
    $instanceId = $added
    $present = Get-ProofDevices -PresentOnly
    Add-Row "$case`: Get-PnpDevice -PresentOnly" "one device with $HardwareId" "$(Show-Names @($present | ForEach-Object InstanceId))" ($present.Count -eq 1 -and $present[0].InstanceId -eq $instanceId)
    $before = Get-StagedPackages
    $run = Invoke-Velmor '/i' $packageA
    Test-Lines $case $run ((Install-Attempt $packageA) + (Installed $packageA))
    $oemA = @(Get-NewNames $before (Get-StagedPackages))
    Add-Row "$case`: store" 'pnputil /enum-drivers: one new package' (Show-Names $oemA) ($oemA.Count -eq 1)
    $oemA = if ($oemA.Count -eq 1) { $oemA[0] } else { '(none)' }
    Test-DeviceDriver $case $instanceId $oemA

    Write-Step '4. uninstall while the device uses it'
    $case = '4. uninstall, device on it'
    $storeBefore = Get-PublishedNames (Get-StagedPackages)
    $run = Invoke-Velmor '/u' $packageA
    Test-Lines $case $run ((Uninstall-Attempt $packageA) + (Uninstall-Error $packageA))
    Test-Store $case $storeBefore 'unchanged'
    Test-DeviceDriver $case $instanceId $oemA

    Write-Step '5. the device removed, uninstall again'
    $case = '5. device removed, uninstall'
    $removed = (& $DeviceHelper remove $HardwareId 2>&1 | Out-String).Trim()
    $removeStatus = $LASTEXITCODE
    $left = Get-ProofDevices
    Add-Row "$case`: VelmorDevice remove" "exit 0, removed $instanceId, Get-PnpDevice lists none" "exit $removeStatus`: $removed; listed: $($left.Count)" ($removeStatus -eq 0 -and $removed -eq $instanceId -and $left.Count -eq 0)
    $run = Invoke-Velmor '/u' $packageA
    Test-Lines $case $run ((Uninstall-Attempt $packageA) + (Uninstalled $packageA))
    Test-Store $case $startNames 'the packages staged at the start'
    $leftFile = Test-Path (Join-Path $env:windir "INF\$oemA")
    Add-Row "$case`: INF folder" "no $oemA" $(if ($leftFile) { "$oemA is there" } else { "no $oemA" }) (-not $leftFile)

    Write-Step '6. another package with the same INF text, and one never staged'
    $case = '6. same text, other catalog'
    $run = Invoke-Velmor '/i' $packageA
    Test-Lines "$case (A)" $run ((Install-Attempt $packageA) + (Staged $packageA) + $NoDevnodes)
    $withA = Get-StagedPackages
    $oemA = @(Get-NewNames $script:StagedAtStart $withA)
    $run = Invoke-Velmor '/i' $packageB
    Test-Lines "$case (B)" $run ((Install-Attempt $packageB) + (Staged $packageB) + $NoDevnodes)
    $oemB = @(Get-NewNames $withA (Get-StagedPackages))
    Add-Row "$case`: store" 'pnputil /enum-drivers: A and B, each an oemNN.inf of its own' "A: $(Show-Names $oemA), B: $(Show-Names $oemB)" ($oemA.Count -eq 1 -and $oemB.Count -eq 1)
    $storeBefore = Get-PublishedNames (Get-StagedPackages)
    $run = Invoke-Velmor '/u' $packageB
    Test-Lines "$case (uninstall B)" $run ((Uninstall-Attempt $packageB) + (Uninstalled $packageB))
    Test-Store "$case (uninstall B)" @($storeBefore | Where-Object { $oemB -notcontains $_ }) 'all but B'
    $storeBefore = Get-PublishedNames (Get-StagedPackages)
    $run = Invoke-Velmor '/u' $neverStaged
    Test-Lines "$case (never staged)" $run ((Uninstall-Attempt $neverStaged) + (Uninstall-Error $neverStaged))
    Test-Store "$case (never staged)" $storeBefore 'unchanged'
    $run = Invoke-Velmor '/u' $packageA
    Test-Lines "$case (uninstall A)" $run ((Uninstall-Attempt $packageA) + (Uninstalled $packageA))
    Test-Store "$case (uninstall A)" $startNames 'the packages staged at the start'

    Write-Step '7. unsigned packages'
    # No catalog at all: SetupCopyOEMInf answers ERROR_NO_CATALOG_FOR_OEM_INF.
    # A catalog without a signature: TRUST_E_NOSIGNATURE, or the missing
    # catalog code where the platform does not take the catalog as one.
    foreach ($unsigned in @(
            @{ Name = '7. no catalog'; Path = $noCatalog; Codes = @('0xE000022F') },
            @{ Name = '7. unsigned catalog'; Path = $unsignedCatalog; Codes = @('0x800B0100', '0xE000022F') })) {
        $run = Invoke-Velmor '/i' $unsigned.Path
        $code = Get-ErrorCode $run
        $expected = @($unsigned.Codes | ForEach-Object { (Install-Attempt $unsigned.Path) + (Install-Error $unsigned.Path $_) })
        $pass = -not $run.TimedOut -and $run.ExitCode -eq 0 -and $run.Errors -eq '' -and ($expected -ccontains $run.Output)
        Add-Row "$($unsigned.Name): lines" "the error line with $($unsigned.Codes -join ' or ')" "$(if ($run.TimedOut) { 'killed after the time-out: ' })code $code`: $(Show-Text $run.Output)" $pass
        Test-Store $unsigned.Name $startNames 'the packages staged at the start'
    }
    $finished = $true
} catch {
    Add-Row 'the proof itself' 'runs to its end' "stopped: $_ at $($_.InvocationInfo.PositionMessage)" $false
} finally {
    Remove-Additions
    $setupLog = Join-Path $env:windir 'INF\setupapi.dev.log'
    if (Test-Path $setupLog) { Copy-Item -Path $setupLog -Destination $Results }
    Write-Table
    Stop-Transcript | Out-Null
}

$failed = @($script:Rows | Where-Object { -not $_.Pass }).Count
if (-not $finished -or $failed -gt 0) { exit 1 }
exit 0
