// Starts corvane-run --dap for the launch configurations, honouring "runner"
// (the path of corvane-run when it is not on PATH).
const vscode = require('vscode');

class CorvaneAdapterFactory {
  createDebugAdapterDescriptor(session) {
    return new vscode.DebugAdapterExecutable(session.configuration.runner || 'corvane-run', ['--dap']);
  }
}

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('corvane', new CorvaneAdapterFactory()));
}

function deactivate() {}

module.exports = { activate, deactivate };
