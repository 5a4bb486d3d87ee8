#!powershell
# Runs the Korvane deployment tool unattended on a Windows host and tells Ansible what changed: the
# same steps, options and results as kvn_deploy.py (which POSIX hosts run, and the controller for
# step=inspect; its DOCUMENTATION describes both).

#AnsibleRequires -CSharpUtil Ansible.Basic

$arguments = @{
    options = @{
        step = @{ type = 'str'; choices = @('inspect', 'prepare', 'deploy', 'rollback'); default = 'deploy' }
        archive = @{ type = 'path' }
        host_dir = @{ type = 'path' }
        release = @{ type = 'str' }
        sha256 = @{ type = 'str' }
        payload = @{ type = 'dict' }
        target = @{ type = 'str' }
        edition = @{ type = 'str'; default = 'unicode' }
        lock_wait = @{ type = 'int'; default = 600 }
    }
    required_if = @(@('step', 'prepare', @('host_dir', 'release')), @('step', 'deploy', @('host_dir', 'target')),
                    @('step', 'rollback', @('host_dir')))
    supports_check_mode = $true
}
$module = [Ansible.Basic.AnsibleModule]::Create($args, $arguments)
$hostDir = $module.Params.host_dir
$executable = 'kvn_my.deployment.x64.exe'
$markerName = '.kvn_host_dir'
$lockName = '.kvn_lock'
$module.Result.retry = $false

# The tool's exit statuses, as its README lists them.
$statusText = @{ 1 = 'payload check failed'; 2 = 'command line refused'; 3 = 'deployment failed';
                 4 = 'interface could not run'; 5 = 'gave up waiting for another deployment' }
$retryStatus = 5

# A failure worded by this module: the cause and what to do.
function Fail([string]$message, [bool]$retry = $false) {
    $module.Result.retry = $retry
    $module.FailJson($message)
}

function Join([string[]]$names) {
    $path = $hostDir
    foreach ($name in $names) { $path = Join-Path $path $name }
    $path
}

function Get-Relative([string]$root, [string]$path) {
    $path.Substring($root.TrimEnd('\').Length + 1)
}

# --- The host folder -------------------------------------------------------------------------

$script:lock = $null
# Holds the folder's lock until the module ends; waits for another play that holds it.
function Lock-HostDir {
    if ($null -ne $script:lock) { return }
    $deadline = (Get-Date).AddSeconds($module.Params.lock_wait)
    while ($true) {
        try {
            $script:lock = [System.IO.File]::Open((Join @($lockName)), 'OpenOrCreate', 'ReadWrite', 'None')
            return
        } catch [System.IO.IOException] {
            if ((Get-Date) -ge $deadline) {
                Fail ("another play is still deploying from kvn_host_dir $hostDir; gave up waiting after " +
                      "$($module.Params.lock_wait) s") $true
            }
            Start-Sleep -Milliseconds 100
        }
    }
}

# Refuses a folder that is not the tool's; makes it the tool's when new or empty (not in check
# mode). Returns what it changed.
function Claim-HostDir {
    if ((Test-Path -LiteralPath $hostDir) -and -not (Test-Path -LiteralPath $hostDir -PathType Container)) {
        Fail "kvn_host_dir $hostDir is not a folder: name a folder the tool may keep as its own"
    }
    if (Test-Path -LiteralPath (Join @($markerName)) -PathType Leaf) { return @() }
    $foreign = @()
    if (Test-Path -LiteralPath $hostDir -PathType Container) {
        $foreign = @(Get-ChildItem -LiteralPath $hostDir -Force | Where-Object { $_.Name -ne $lockName } |
                     ForEach-Object { $_.Name } | Sort-Object)
    }
    if ($foreign.Count -gt 0) {
        $shown = ($foreign | Select-Object -First 5) -join ', '
        if ($foreign.Count -gt 5) { $shown += ', ...' }
        Fail ("kvn_host_dir $hostDir holds files the deployment did not put there ($shown): name an " +
              "empty or new folder for kvn_host_dir; nothing was removed")
    }
    if ($module.CheckMode) { return @("would take $hostDir as the tool's folder") }
    $made = -not (Test-Path -LiteralPath $hostDir)
    $null = New-Item -ItemType Directory -Path $hostDir -Force
    Lock-HostDir
    if (-not (Test-Path -LiteralPath (Join @($markerName)))) {
        Set-Content -LiteralPath (Join @($markerName)) -Encoding UTF8 -Value `
            'This folder is kept by the Korvane deployment (kvn_deploy): do not put other files here.'
        if ($made) { return @("made $hostDir as the tool's folder") }
        return @("took $hostDir as the tool's folder")
    }
    @()
}

function Assert-Owned {
    if (-not (Test-Path -LiteralPath (Join @($markerName)) -PathType Leaf)) {
        Fail "kvn_host_dir $hostDir is not the tool's folder yet: run the prepare step first"
    }
}

function Get-State {
    $path = Join @('state.json')
    if (-not (Test-Path -LiteralPath $path)) { return @{ current = $null; previous = $null } }
    $read = Get-Content -LiteralPath $path -Raw -Encoding UTF8 | ConvertFrom-Json
    @{ current = $read.current; previous = $read.previous }
}

function Save-State($state) {
    $part = Join @('state.json.part')
    [System.IO.File]::WriteAllText($part, (ConvertTo-Json @{ current = $state.current; previous = $state.previous }))
    Move-Item -LiteralPath $part -Destination (Join @('state.json')) -Force
}

function Get-ReleaseDir([string]$release) { Join @('releases', $release) }

function Get-Version([string]$release) {
    if (-not $release) { return $null }
    $file = Join-Path (Get-ReleaseDir $release) 'VERSION'
    if (Test-Path -LiteralPath $file) { return (Get-Content -LiteralPath $file -Raw).Trim() }
    $null
}

function Test-ReleaseName([string]$name) {
    if (-not $name -or $name.StartsWith('.') -or $name.IndexOfAny([char[]]'\/:') -ge 0) {
        Fail "release '$name' is not a release name (the archive's top folder)"
    }
    $name
}

# Unpacks the received archive into releases\<release> when it is not there yet (checked against
# the expected checksum first); the received archive is removed either way.
function Add-Release([string]$release, $changes) {
    $received = $module.Params.archive
    try {
        if (Test-Path -LiteralPath (Get-ReleaseDir $release) -PathType Container) { return }
        if (-not $received -or -not (Test-Path -LiteralPath $received -PathType Leaf)) {
            Fail "release $release is not on the host and no archive was received ($received)"
        }
        $sum = (Get-FileHash -LiteralPath $received -Algorithm SHA256).Hash.ToLowerInvariant()
        if ($sum -ne ([string]$module.Params.sha256).ToLowerInvariant()) {
            Fail ("the archive received on the host ($received) does not have the SHA-256 " +
                  "$($module.Params.sha256): it was damaged on the way; run the play again") $true
        }
        $partial = Join @('releases', ".$release.partial")
        if (Test-Path -LiteralPath $partial) { Remove-Item -LiteralPath $partial -Recurse -Force }
        $null = New-Item -ItemType Directory -Path $partial -Force
        Expand-Archive -LiteralPath $received -DestinationPath $partial
        $top = Join-Path $partial $release
        if (-not (Test-Path -LiteralPath (Join-Path $top $executable) -PathType Leaf)) {
            Fail "the archive received does not hold the release $release with $executable"
        }
        Move-Item -LiteralPath $top -Destination (Get-ReleaseDir $release)
        Remove-Item -LiteralPath $partial -Recurse -Force
        $changes.Add("unpacked release $release")
    } finally {
        if ($received -and (Test-Path -LiteralPath $received -PathType Leaf) -and
            ((Split-Path -Parent $received) -eq (Join @('incoming')))) {
            Remove-Item -LiteralPath $received -Force
        }
    }
}

# Makes `release` current, the one before it kept as previous; other releases go.
function Set-Current($state, [string]$release, $changes) {
    if ($state.current -ne $release) {
        if ($state.current) { $state.previous = $state.current }
        $state.current = $release
        Save-State $state
        $was = if ($state.previous) { " (was $($state.previous))" } else { '' }
        $changes.Add("current release $release$was")
    }
    $releases = Join @('releases')
    if (Test-Path -LiteralPath $releases) {
        foreach ($item in (Get-ChildItem -LiteralPath $releases -Force | Sort-Object Name)) {
            if ($item.Name.StartsWith('.') -or $item.Name -eq $state.current -or $item.Name -eq $state.previous) { continue }
            Remove-Item -LiteralPath $item.FullName -Recurse -Force
            $changes.Add("removed release $($item.Name)")
        }
    }
}

# --- The target ------------------------------------------------------------------------------

# Every path under the edition folder, relative to it with '/', in a fixed order.
function Get-PayloadEntry([string]$editionDir) {
    if (-not (Test-Path -LiteralPath $editionDir -PathType Container)) { return }
    Get-ChildItem -LiteralPath $editionDir -Recurse -Force |
        ForEach-Object { (Get-Relative $editionDir $_.FullName).Replace('\', '/') } | Sort-Object -CaseSensitive
}

# What matters of one target entry: kind, attributes (read-only, hidden, ...), content, link.
function Get-EntryState([string]$path) {
    $item = Get-Item -LiteralPath $path -Force -ErrorAction SilentlyContinue
    if ($null -eq $item) { return 'missing' }
    $attributes = [int]$item.Attributes
    if ($item.LinkType) {
        $content = ''
        if (Test-Path -LiteralPath $path -PathType Leaf) {
            $content = (Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash
        }
        return "link|$($item.LinkType)|$($item.Target)|$attributes|$content"
    }
    if ($item.PSIsContainer) { return "folder|$attributes" }
    $hash = (Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash
    "file|$hash|$attributes"
}

# An entry as a diff shows it: the text of a small text file, else its kind and checksum.
function Get-Shown([string]$path) {
    $item = Get-Item -LiteralPath $path -Force -ErrorAction SilentlyContinue
    if ($null -eq $item) { return '' }
    if ($item.PSIsContainer) { return "folder`n" }
    if ($item.Length -le 16384) {
        $bytes = [System.IO.File]::ReadAllBytes($path)
        if ($bytes -notcontains 0) {
            try { return (New-Object System.Text.UTF8Encoding($false, $true)).GetString($bytes) } catch { }
        }
    }
    "sha256 $((Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash.ToLowerInvariant())`n"
}

function Get-ShownPayload($entry) {
    if ($null -ne $entry.text) { return [string]$entry.text }
    if ($entry.kind -eq 'file') { return "sha256 $($entry.sha256)`n" }
    "folder`n"
}

# Check mode: what a deploy would change, from the payload the controller read. (Windows keeps no
# permission bits: kind and content are compared.)
function Invoke-Check($state, [string]$release) {
    $payload = $module.Params.payload
    if ($null -eq $payload) { Fail 'check mode needs the payload the inspect step returns (payload)' }
    $changes = [System.Collections.Generic.List[string]]@()
    if (-not (Test-Path -LiteralPath (Get-ReleaseDir $release))) { $changes.Add("would unpack release $release") }
    if ($state.current -ne $release) { $changes.Add("would make release $release current") }
    $changedPaths = [System.Collections.Generic.List[string]]@()
    $diffs = [System.Collections.Generic.List[object]]@()
    foreach ($entryPath in ($payload.Keys | Sort-Object -CaseSensitive)) {
        $entry = $payload[$entryPath]
        $path = Join-Path $module.Params.target $entryPath.Replace('/', '\')
        $item = Get-Item -LiteralPath $path -Force -ErrorAction SilentlyContinue
        $differs = $null -eq $item
        if (-not $differs) {
            if ($entry.kind -eq 'folder') { $differs = -not $item.PSIsContainer }
            else {
                $differs = $item.PSIsContainer -or
                    ((Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash.ToLowerInvariant() -ne $entry.sha256)
            }
        }
        if ($differs) {
            $changedPaths.Add($entryPath)
            $diffs.Add(@{ before_header = $entryPath; after_header = $entryPath
                          before = (Get-Shown $path); after = (Get-ShownPayload $entry) })
        }
    }
    $module.Result.changed = ($changedPaths.Count + $changes.Count) -gt 0
    $module.Result.changed_paths = $changedPaths.ToArray()
    $module.Result.tool_changes = $changes.ToArray()
    $module.Result.diff = $diffs.ToArray()
    $module.Result.version = Get-Version $release
    $module.ExitJson()
}

function Invoke-Deploy {
    $target = $module.Params.target
    $edition = $module.Params.edition
    $release = $module.Params.release
    $state = if (Test-Path -LiteralPath (Join @($markerName))) { Get-State } else { @{ current = $null; previous = $null } }
    if ($module.CheckMode) {
        if (-not $release) { $release = $state.current }
        Invoke-Check $state (Test-ReleaseName $release)
    }
    Assert-Owned
    Lock-HostDir
    $state = Get-State
    $changes = [System.Collections.Generic.List[string]]@()
    if ($release) {
        $release = Test-ReleaseName $release
        Add-Release $release $changes
        Set-Current $state $release $changes
    }
    $release = $state.current
    if (-not $release) { Fail "kvn_host_dir $hostDir holds no release yet: deploy one with its archive first" }
    $folder = Get-ReleaseDir $release
    $tool = Join-Path $folder $executable
    if (-not (Test-Path -LiteralPath $tool -PathType Leaf)) {
        Fail "the tool $tool is missing on the host: run the play again to bring the release"
    }

    $entries = @(Get-PayloadEntry (Join-Path $folder "files\x64\$edition"))
    $before = @{}
    $texts = @{}
    foreach ($entry in $entries) {
        $path = Join-Path $target $entry.Replace('/', '\')
        $before[$entry] = Get-EntryState $path
        if ($module.DiffMode) { $texts[$entry] = Get-Shown $path }
    }
    $run = New-Object System.Diagnostics.Process
    $run.StartInfo.FileName = $tool
    # Quoted for the C runtime's reading of a command line: a trailing backslash would escape the
    # closing quote.
    $quotedTarget = '"' + ($target -replace '(\\+)$', '$1$1') + '"'
    $run.StartInfo.Arguments = "-edition $edition -target $quotedTarget"
    $run.StartInfo.UseShellExecute = $false
    $run.StartInfo.RedirectStandardInput = $true
    $run.StartInfo.RedirectStandardOutput = $true
    $run.StartInfo.RedirectStandardError = $true
    # The tool writes UTF-8 (its manifest sets the code page): read as such, a path with letters
    # beyond ASCII comes through as written.
    $run.StartInfo.StandardOutputEncoding = [System.Text.Encoding]::UTF8
    $run.StartInfo.StandardErrorEncoding = [System.Text.Encoding]::UTF8
    $null = $run.Start()
    $run.StandardInput.Close()
    $stderrTask = $run.StandardError.ReadToEndAsync()
    $stdout = $run.StandardOutput.ReadToEnd()
    $stderr = $stderrTask.Result
    $run.WaitForExit()

    $changedPaths = @($entries | Where-Object { $before[$_] -ne (Get-EntryState (Join-Path $target $_.Replace('/', '\'))) })
    if ($module.DiffMode) {
        $module.Result.diff = @($changedPaths | ForEach-Object {
            @{ before_header = $_; after_header = $_; before = $texts[$_]
               after = (Get-Shown (Join-Path $target $_.Replace('/', '\'))) } })
    }
    $module.Result.changed = ($changedPaths.Count + $changes.Count) -gt 0
    $module.Result.changed_paths = $changedPaths
    $module.Result.tool_changes = $changes.ToArray()
    $module.Result.rc = $run.ExitCode
    $module.Result.stdout = $stdout
    $module.Result.stderr = $stderr
    $module.Result.version = Get-Version $release
    $module.Result.previous_version = Get-Version $state.previous
    if ($run.ExitCode -ne 0) {
        # The tool's own words: its standard error up to the usage text, or its last output line.
        $lines = [System.Collections.Generic.List[string]]@()
        foreach ($line in ($stderr -split "`r?`n")) {
            if ($line.StartsWith('Usage of ')) { break }
            $lines.Add($line)
        }
        $message = ($lines -join "`n").Trim()
        if (-not $message) { $message = (($stdout.Trim() -split "`r?`n") | Select-Object -Last 1) }
        $status = $statusText[$run.ExitCode]
        if (-not $status) { $status = 'failed' }
        $module.Result.status = $status
        Fail $message ($run.ExitCode -eq $retryStatus)
    }
    foreach ($line in ($stderr -split "`r?`n")) {
        if ($line.Trim()) { $module.Warn("${executable}: $line") }
    }
    $module.ExitJson()
}

function Invoke-Rollback {
    Assert-Owned
    $state = Get-State
    $previous = $state.previous
    if (-not $previous -or -not (Test-Path -LiteralPath (Get-ReleaseDir $previous))) {
        Fail "kvn_host_dir $hostDir keeps no release before the current one to go back to"
    }
    $module.Result.tool_changes = @("current release $previous (was $($state.current))")
    $module.Result.version = Get-Version $previous
    $module.Result.previous_version = Get-Version $state.current
    if (-not $module.CheckMode) {
        Lock-HostDir
        $state = Get-State
        $current = $state.current
        $state.current = $state.previous
        $state.previous = $current
        Save-State $state
    }
    $module.Result.changed = $true
    $module.ExitJson()
}

try {
    switch ($module.Params.step) {
        'inspect' { Fail 'step=inspect reads the archive on the controller: run it with delegate_to: localhost' }
        'prepare' {
            $release = Test-ReleaseName $module.Params.release
            $changes = @(Claim-HostDir)
            if (-not $module.CheckMode) { $null = New-Item -ItemType Directory -Path (Join @('incoming')) -Force }
            $module.Result.changed = $changes.Count -gt 0
            $module.Result.tool_changes = $changes
            $module.Result.release = $release
            $module.Result.present = Test-Path -LiteralPath (Get-ReleaseDir $release) -PathType Container
            $module.ExitJson()
        }
        'rollback' { Invoke-Rollback }
        default { Invoke-Deploy }
    }
} catch [System.UnauthorizedAccessException] {
    Fail ("$($_.Exception.Message) The user the play runs as may not write there: run the play with " +
          "become (runas) as an administrator, or name a kvn_host_dir and target that user may write")
} catch [System.IO.IOException] {
    Fail "$($_.Exception.Message)"
}
