#!powershell
# Runs the Korvane deployment tool unattended on a Windows host and tells Ansible whether the target
# changed: the same options and results as kvn_deploy.py, which POSIX hosts run.

#AnsibleRequires -CSharpUtil Ansible.Basic

$spec = @{
    options = @{
        tool = @{ type = 'path'; required = $true }
        target = @{ type = 'str'; required = $true }
        edition = @{ type = 'str'; default = 'unicode' }
        payload = @{ type = 'list'; elements = 'str' }
    }
    supports_check_mode = $false
}
$module = [Ansible.Basic.AnsibleModule]::Create($args, $spec)
$tool = $module.Params.tool
$target = $module.Params.target
$edition = $module.Params.edition
$filesDir = Join-Path (Split-Path -Parent $tool) 'files'

# The tool's exit statuses, as its README lists them.
$statusText = @{ 1 = 'payload check failed'; 2 = 'command line refused'; 3 = 'deployment failed';
                 4 = 'interface could not run' }

function Get-Relative([string]$root, [string]$path) {
    $path.Substring($root.TrimEnd('\').Length + 1)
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

function Get-Snapshot([string[]]$entries) {
    $state = @{}
    foreach ($entry in $entries) { $state[$entry] = Get-EntryState (Join-Path $target $entry) }
    $state
}

# Removes what lies under the host's files folder but not in the controller's payload.
$removed = [System.Collections.Generic.List[string]]@()
if ($null -ne $module.Params.payload) {
    $keep = @{}
    foreach ($path in $module.Params.payload) { $keep[$path.Replace('/', '\').ToLowerInvariant()] = $true }
    # Deepest first, so a folder is looked at after what it holds.
    $present = Get-ChildItem -LiteralPath $filesDir -Recurse -Force |
        Sort-Object { $_.FullName.Length } -Descending
    foreach ($item in $present) {
        $relative = Get-Relative $filesDir $item.FullName
        if (-not $keep.ContainsKey($relative.ToLowerInvariant())) {
            Remove-Item -LiteralPath $item.FullName -Recurse -Force
            $removed.Add($relative)
        }
    }
}
$entries = @(Get-PayloadEntry (Join-Path $filesDir "x64\$edition"))

$before = Get-Snapshot $entries
$run = New-Object System.Diagnostics.Process
$run.StartInfo.FileName = $tool
# Quoted for the C runtime's reading of a command line: a trailing backslash would escape the quote.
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
$after = Get-Snapshot $entries

$changedPaths = @($entries | Where-Object { $before[$_] -ne $after[$_] })
$module.Result.changed = $changedPaths.Count -gt 0
$module.Result.changed_paths = $changedPaths
$module.Result.rc = $run.ExitCode
$module.Result.stdout = $stdout
$module.Result.stderr = $stderr
$module.Result.payload_removed = $removed.ToArray()

if ($run.ExitCode -ne 0) {
    # The tool's own words: its standard error up to the usage text, or its last output line.
    $message = (($stderr -split "`r?`n") | ForEach-Object -Begin { $usage = $false } -Process {
            if ($_.StartsWith('Usage of ')) { $usage = $true }
            if (-not $usage) { $_ }
        }) -join "`n"
    $message = $message.Trim()
    if (-not $message) { $message = (($stdout.Trim() -split "`r?`n") | Select-Object -Last 1) }
    $status = $statusText[$run.ExitCode]
    if (-not $status) { $status = 'failed' }
    $module.Result.status = $status
    $module.FailJson($message)
}
$module.ExitJson()
