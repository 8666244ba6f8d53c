#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2, pinned) with the .NET SDK's
# ordinary client into a cache outside the clone, once, and prints the folder that holds what
# the Windows build takes from it:
#   include/WebView2.h, include/EventToken.h   the SDK's header (and the one-line header it
#                                              expects, mingw's is named eventtoken.h)
#   bin/WebView2Loader.dll                     the x64 loader, shipped beside Velinor.exe
#   LICENSE.txt, NOTICE.txt                    the package's licence, shipped with it
# Nothing of the SDK is ever committed. The cache is the one of scripts/cross-deps.sh.
set -euo pipefail
version=${VELINOR_WEBVIEW2_VERSION:-1.0.2903.40}
cache=${VELINOR_CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velinor-cross}
sdk=$cache/webview2-$version
if [[ ! -f $sdk/include/WebView2.h ]]; then
  echo "webview2-sdk: restoring Microsoft.Web.WebView2 $version" >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # A restore-only project: nothing is built from it, it only names the package.
  cat >"$work/restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.Web.WebView2" Version="$version" /></ItemGroup>
</Project>
PROJECT
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/restore.csproj" --packages "$work/packages" >&2
  package=$work/packages/microsoft.web.webview2/$version
  rm -rf "$sdk.part"
  mkdir -p "$sdk.part/include" "$sdk.part/bin"
  cp "$package/build/native/include/WebView2.h" "$sdk.part/include/"
  cp "$package/build/native/x64/WebView2Loader.dll" "$sdk.part/bin/"
  cp "$package/LICENSE.txt" "$package/NOTICE.txt" "$sdk.part/"
  echo '#include <eventtoken.h>' >"$sdk.part/include/EventToken.h"
  rm -rf "$sdk"
  mv "$sdk.part" "$sdk"
fi
echo "$sdk"
