#!powershell
# Runs the Korvane deployment tool unattended on a Windows host and tells Ansible whether the target
# changed: the same options and results as kvn_deploy.py (which POSIX hosts run; its DOCUMENTATION
# describes both).

#AnsibleRequires -CSharpUtil Ansible.Basic

$arguments = @{
    options = @{
        tool = @{ type = 'path'; required = $true }
        step = @{ type = 'str'; choices = @('prepare', 'deploy'); default = 'deploy' }
        manifest = @{ type = 'dict' }
        target = @{ type = 'str' }
        edition = @{ type = 'str'; default = 'unicode' }
    }
    required_if = @(@('step', 'prepare', @('manifest')), @('step', 'deploy', @('target')))
    supports_check_mode = $false
}
$module = [Ansible.Basic.AnsibleModule]::Create($args, $arguments)
$tool = $module.Params.tool
$toolDir = Split-Path -Parent $tool

# The tool's exit statuses, as its README lists them.
$statusText = @{ 1 = 'payload check failed'; 2 = 'command line refused'; 3 = 'deployment failed';
                 4 = 'interface could not run' }

function Get-Relative([string]$root, [string]$path) {
    $path.Substring($root.TrimEnd('\').Length + 1)
}

# Makes the tool folder match the manifest (path with '/' to SHA-1, or '' for a folder) but for
# file contents; the files to copy go to the result's "outdated".
function Invoke-Prepare($manifest) {
    $wanted = @{}  # Windows names compare without case
    foreach ($path in $manifest.Keys) { $wanted[$path.Replace('/', '\').ToLowerInvariant()] = [string]$manifest[$path] }
    $removed = [System.Collections.Generic.List[string]]@()
    $filesDir = Join-Path $toolDir 'files'
    if (Test-Path -LiteralPath $filesDir -PathType Container) {
        # What the controller no longer holds, or holds as the other kind, goes; shallowest first,
        # so what a removed folder held is not looked at again.
        $present = Get-ChildItem -LiteralPath $filesDir -Recurse -Force | Sort-Object { $_.FullName.Length }
        foreach ($item in $present) {
            if (-not (Test-Path -LiteralPath $item.FullName)) { continue }
            $relative = Get-Relative $toolDir $item.FullName
            $key = $relative.ToLowerInvariant()
            $isFolder = $item.PSIsContainer -and -not $item.LinkType
            if ($wanted.ContainsKey($key) -and (($wanted[$key] -eq '') -eq $isFolder)) { continue }
            Remove-Item -LiteralPath $item.FullName -Recurse -Force
            $removed.Add($relative)
        }
    }
    $outdated = [System.Collections.Generic.List[string]]@()
    foreach ($path in ($manifest.Keys | Sort-Object -CaseSensitive)) {
        $full = Join-Path $toolDir $path.Replace('/', '\')
        $checksum = [string]$manifest[$path]
        if ($checksum -eq '') {
            $null = New-Item -ItemType Directory -Path $full -Force
            continue
        }
        $item = Get-Item -LiteralPath $full -Force -ErrorAction SilentlyContinue
        $current = $null
        if ($null -ne $item -and -not $item.PSIsContainer -and -not $item.LinkType) {
            $current = (Get-FileHash -LiteralPath $full -Algorithm SHA1).Hash.ToLowerInvariant()
        }
        if ($current -ne $checksum.ToLowerInvariant()) {
            $null = New-Item -ItemType Directory -Path (Split-Path -Parent $full) -Force
            $outdated.Add($path)
        }
    }
    $module.Result.changed = $false
    $module.Result.outdated = $outdated.ToArray()
    $module.Result.removed = $removed.ToArray()
    $module.ExitJson()
}

# Every path under the edition folder, relative to it, in a fixed order; none when the folder is
# missing (the tool then reports its payload check).
function Get-PayloadEntry([string]$editionDir) {
    if (-not (Test-Path -LiteralPath $editionDir -PathType Container)) { return }
    Get-ChildItem -LiteralPath $editionDir -Recurse -Force |
        ForEach-Object { Get-Relative $editionDir $_.FullName } | Sort-Object -CaseSensitive
}

# What matters of one target entry: kind, attributes (read-only, hidden, ...), content, link.
function Get-EntryState([string]$path) {
    $item = Get-Item -LiteralPath $path -Force -ErrorAction SilentlyContinue
    if ($null -eq $item) { return 'missing' }
    $attributes = [int]$item.Attributes
    if ($item.LinkType) {
        # The tool writes through a link, and the application reads through it: what it leads to
        # counts too.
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

function Get-Snapshot([string]$target, [string[]]$entries) {
    $state = @{}
    foreach ($entry in $entries) { $state[$entry] = Get-EntryState (Join-Path $target $entry) }
    $state
}

function Invoke-Deploy([string]$target, [string]$edition) {
    $entries = @(Get-PayloadEntry (Join-Path $toolDir "files\x64\$edition"))
    $before = Get-Snapshot $target $entries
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
    $null = $run.Start()
    $run.StandardInput.Close()
    $stderrTask = $run.StandardError.ReadToEndAsync()
    $stdout = $run.StandardOutput.ReadToEnd()
    $stderr = $stderrTask.Result
    $run.WaitForExit()
    $after = Get-Snapshot $target $entries

    $changedPaths = @($entries | Where-Object { $before[$_] -ne $after[$_] })
    $module.Result.changed = $changedPaths.Count -gt 0
    $module.Result.changed_paths = $changedPaths
    $module.Result.rc = $run.ExitCode
    $module.Result.stdout = $stdout
    $module.Result.stderr = $stderr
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
        $module.FailJson($message)
    }
    $module.ExitJson()
}

if ($module.Params.step -eq 'prepare') {
    Invoke-Prepare $module.Params.manifest
}
Invoke-Deploy $module.Params.target $module.Params.edition
