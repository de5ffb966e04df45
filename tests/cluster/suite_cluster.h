// The project's database suites over a cluster: built again with
// QUINTERA_TESTS_ON_CLUSTER, their fixture opens a descriptor of a fresh
// database on one 3-node cluster per process (started on first use, its
// nodes killed at exit) instead of creating a local file.
#ifndef QUINTERA_TESTS_CLUSTER_SUITE_CLUSTER_H_
#define QUINTERA_TESTS_CLUSTER_SUITE_CLUSTER_H_

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cluster/node_cluster.h"
#include "quintera/common/types.h"

namespace quintera::testing {

inline NodeCluster& SuiteCluster() {
  static std::unique_ptr<NodeCluster> cluster =
      std::make_unique<NodeCluster>(3);
  return *cluster;
}

// Writes at `path` a descriptor naming a database no other test has used.
inline void WriteClusterDescriptor(const std::filesystem::path& path) {
  static int count = 0;
  const std::string name = "suite" + std::to_string(++count);
  std::string nodes;
  for (const auto& a : SuiteCluster().addresses())
    nodes += (nodes.empty() ? "" : ", ") + a;
  std::ofstream(path, std::ios::binary)
      << "quintera-cluster-descriptor\nversion = 1\ndatabase = " << name
      << "\nnodes = " << nodes << "\n";
}

// A descriptor in `dir` naming a database no other test has used.
inline String ClusterDescriptorFile(const TempDir& dir) {
  static int count = 0;
  const auto path = dir.path() / ("suite" + std::to_string(++count) + ".db");
  WriteClusterDescriptor(path);
  return path.u16string();
}

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_CLUSTER_SUITE_CLUSTER_H_
